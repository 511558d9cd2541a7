#include "suite/cache/file_mtime.hpp"

#include <chrono>

#include <sys/stat.h>

namespace suite {

std::optional<double> file_mtime(const std::filesystem::path& file) noexcept
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

double now_seconds() noexcept
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

} // namespace suite
