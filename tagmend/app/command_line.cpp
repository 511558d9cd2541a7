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

bool is_existing_folder(std::string_view text)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path{text}, error);
}

} // namespace tagmend
