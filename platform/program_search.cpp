#include "platform/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) noexcept
{
    struct stat info {};
    return path.is_absolute() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::vector<fs::path> absolute_path_folders(std::string_view path_env)
{
    std::vector<fs::path> folders;
    std::size_t start = 0;
    while (start <= path_env.size()) {
        auto end = path_env.find(':', start);
        if (end == std::string_view::npos) {
            end = path_env.size();
        }
        const auto entry = path_env.substr(start, end - start);
        start = end + 1;
        if (!entry.empty() && entry.front() == '/') {
            folders.emplace_back(entry);
        }
    }
    return folders;
}

std::optional<fs::path> find_program(const std::vector<std::string_view>& names, const fs::path& program_dir,
                                     std::string_view path_env)
{
    std::vector<fs::path> folders;
    if (program_dir.is_absolute()) {
        folders.push_back(program_dir);
    }
    for (auto& folder : absolute_path_folders(path_env)) {
        folders.push_back(std::move(folder));
    }
    for (const auto& folder : folders) {
        for (const auto name : names) {
            if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
                continue;
            }
            const auto candidate = (folder / name).lexically_normal();
            if (is_executable_file(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

} // namespace platform
