/*
 * Finds a page file by exact name with a linear walk over either the main page's table or the
 * viewer's; the returned pointer refers to the table entry itself, not to a copy.
 */
#include "vistaro/page/page_files.hpp"

namespace vistaro {

namespace {

// Returns the file of `files` named `name`, or null.
const PageFile* find_in(std::span<const PageFile> files, std::string_view name) noexcept
{
    for (const PageFile& file : files) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

} // namespace

const PageFile* find_page_file(std::string_view name) noexcept
{
    return find_in(page_files(), name);
}

const PageFile* find_viewer_file(std::string_view name) noexcept
{
    return find_in(viewer_page_files(), name);
}

std::string_view html_template() noexcept
{
    const PageFile* shell = find_page_file("index.html");
    // A table without the shell gives an empty view instead of a null dereference.
    return shell != nullptr ? shell->content : std::string_view{};
}

} // namespace vistaro
