#include "suite/cache/file_stamp.hpp"

#include <cmath>

#include <sys/stat.h>

namespace suite {

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) noexcept
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.mtime = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.inode = static_cast<std::int64_t>(info.st_ino);
    stamp.ctime_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return stamp;
}

bool still_current(const FileStamp& stored, const FileStamp& now) noexcept
{
    return std::fabs(stored.mtime - now.mtime) < 1.0 && stored.size == now.size && stored.inode == now.inode &&
           stored.ctime_ns == now.ctime_ns;
}

} // namespace suite
