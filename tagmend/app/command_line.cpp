#include "tagmend/app/command_line.hpp"

#include <filesystem>
#include <system_error>

namespace tagmend {

std::optional<std::string> folder_from_command_line(const std::vector<std::string>& arguments,
                                                    const std::function<bool(std::string_view)>& is_folder)
{
    const std::string* candidate = nullptr;
    if (arguments.size() >= 2 && arguments[0] == "--folder") {
        candidate = &arguments[1];
    } else if (arguments.size() == 1) {
        candidate = &arguments[0];
    }
    if (candidate == nullptr || candidate->empty() || !is_folder(*candidate)) {
        return std::nullopt;
    }
    return *candidate;
}

OptionsCheck check_options(const std::vector<std::string>& arguments)
{
    const bool leading_folder = !arguments.empty() && arguments[0] == "--folder";
    return suite::check_options(arguments, [&](std::size_t i, std::string_view arg) {
        // The folder after a leading "--folder" is a value, whatever it begins with.
        return (i == 0 && arg == "--folder") || (i == 1 && leading_folder);
    });
}

std::string usage_text()
{
    return "usage: tagmend [-h] [[--folder] FOLDER]\n";
}

std::string help_text()
{
    return usage_text() +
           "\n"
           "Tagmend \u2014 keeps the IPTC and XMP copies of photos' fields and their face regions in step.\n"
           "\n"
           "options:\n"
           "  -h, --help       show this help message and exit\n"
           "  --folder FOLDER  the folder the window shows at start (FOLDER alone does the same)\n";
}

bool is_existing_folder(std::string_view text)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path{text}, error);
}

} // namespace tagmend
