#pragma once

#include <span>
#include <string_view>

namespace vistaro {

// One file of the main page, carried in the program.
struct PageFile {
    std::string_view name;          // its name in the page folder ("main.js")
    std::string_view content_type;  // its HTTP content type
    std::string_view content;       // its text
};

// Returns the files of the main page in the page folder's order: the shell, its style sheet and
// its script modules.
[[nodiscard]] std::span<const PageFile> page_files() noexcept;

// Returns the page file `name`, or null when the page has none of that name.
[[nodiscard]] const PageFile* find_page_file(std::string_view name) noexcept;

// Returns the main page's HTML shell (`HTML_TEMPLATE`): it loads its style sheet and its modules
// by relative addresses, so it is loaded with the base address the page files are served under.
[[nodiscard]] std::string_view html_template() noexcept;

} // namespace vistaro
