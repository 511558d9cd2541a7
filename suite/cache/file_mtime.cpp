#include "suite/cache/file_mtime.hpp"

#include "suite/cache/file_stamp.hpp"

#include <chrono>

namespace suite {

std::optional<double> file_mtime(const std::filesystem::path& file) noexcept
{
    const std::optional<FileStamp> stamp = file_stamp(file);
    return stamp ? std::optional<double>{stamp->mtime} : std::nullopt;
}

double now_seconds() noexcept
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

} // namespace suite
