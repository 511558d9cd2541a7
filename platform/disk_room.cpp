#include "platform/disk_room.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns `path` made absolute, or its nearest parent that exists; "" when none does.
std::filesystem::path nearest_existing(const std::filesystem::path& path) noexcept
{
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(path.empty() ? std::filesystem::path{"."} : path, error);
    if (error) {
        return {};
    }
    for (;;) {
        if (std::filesystem::exists(at, error)) {
            return at;
        }
        std::filesystem::path parent = at.parent_path();
        if (parent.empty() || parent == at) {
            return {};
        }
        at = std::move(parent);
    }
}

} // namespace

bool disk_is_full(const std::filesystem::path& path, std::uintmax_t needed_bytes) noexcept
{
    const std::filesystem::path at = nearest_existing(path);
    struct statvfs room{};
    if (at.empty() || ::statvfs(at.c_str(), &room) != 0 || room.f_frsize == 0) {
        return false;
    }
    const bool root = ::geteuid() == 0;
    const std::uintmax_t free_blocks = root ? room.f_bfree : room.f_bavail;
    const std::uintmax_t free_bytes = free_blocks * room.f_frsize;
    std::uintmax_t needed = std::max<std::uintmax_t>(needed_bytes, room.f_frsize);
    struct stat status{};
    if (::stat(at.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        needed = std::max<std::uintmax_t>(needed, static_cast<std::uintmax_t>(status.st_size));
    }
    // A file system without a fixed number of file entries reports none at all.
    const bool no_entry = room.f_files != 0 && (root ? room.f_ffree : room.f_favail) == 0;
    return free_bytes < needed || no_entry;
}

} // namespace platform
