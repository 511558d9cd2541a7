#pragma once

#include <span>
#include <string_view>

namespace vistaro {

// The main page's content security policy: scripts, connections and everything else only from the
// page's own origin (the server), pictures also from the object addresses of fetched thumbnails
// and from inline data (the corrupt-image preview), inline style but no inline script. The shell
// carries it as a meta element and the server sends it with every page file.
inline constexpr std::string_view PAGE_POLICY =
    "default-src 'self'; script-src 'self'; connect-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'self'; form-action 'none'";

// One file of the pages the program serves itself, carried in the program.
struct PageFile {
    std::string_view name;          // the name it is served under ("main.js", "viewer_main.js")
    std::string_view content_type;  // its HTTP content type
    std::string_view content;       // its text
};

// Returns the files of the main page in the page folder's order: the shell, its style sheet and
// its script modules.
[[nodiscard]] std::span<const PageFile> page_files() noexcept;

// Returns the page file `name`, or null when the page has none of that name.
[[nodiscard]] const PageFile* find_page_file(std::string_view name) noexcept;

// Returns the viewer windows' script modules (the entry module "viewer_main.js" and what it
// imports).
[[nodiscard]] std::span<const PageFile> viewer_page_files() noexcept;

// Returns the viewer script module `name`, or null when there is none of that name.
[[nodiscard]] const PageFile* find_viewer_file(std::string_view name) noexcept;

// Returns the main page's HTML shell (`HTML_TEMPLATE`): it loads its style sheet and its modules
// by relative addresses, so it is loaded with the base address the page files are served under.
[[nodiscard]] std::string_view html_template() noexcept;

} // namespace vistaro
