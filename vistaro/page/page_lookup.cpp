#include "vistaro/page/page_files.hpp"

namespace vistaro {

const PageFile* find_page_file(std::string_view name) noexcept
{
    for (const PageFile& file : page_files()) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

std::string_view html_template() noexcept
{
    const PageFile* shell = find_page_file("index.html");
    return shell != nullptr ? shell->content : std::string_view{};
}

} // namespace vistaro
