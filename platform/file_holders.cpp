#include "platform/file_holders.hpp"

#include "platform/unique_fd.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Closes a folder listing when the object goes.
struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Returns whether `name` is made of digits only (a process id under /proc).
bool is_number(const char* name) noexcept
{
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// Returns whether a descriptor listed in the open folder `fds` refers to the file `target`.
bool lists_file(DIR* fds, const struct stat& target) noexcept
{
    const int folder = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        if (!is_number(entry->d_name)) {
            continue;
        }
        struct stat info {};
        // The entries are links to what each descriptor refers to: following one gives its file.
        if (::fstatat(folder, entry->d_name, &info, 0) == 0 && info.st_dev == target.st_dev &&
            info.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<bool> held_open(const std::filesystem::path& file) noexcept
{
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) {
        return std::nullopt;
    }
    const DirHandle processes{::opendir("/proc")};
    if (!processes) {
        return false;
    }
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!is_number(entry->d_name)) {
            continue;
        }
        UniqueFd fd_folder{::openat(::dirfd(processes.get()), (std::string{entry->d_name} + "/fd").c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (!fd_folder) {
            continue;  // gone meanwhile, or another user's
        }
        DIR* listing = ::fdopendir(fd_folder.get());
        if (listing == nullptr) {
            continue;
        }
        // The listing owns the descriptor from here on.
        fd_folder.release();
        const DirHandle fds{listing};
        if (lists_file(fds.get(), target)) {
            return true;
        }
    }
    return false;
}

std::optional<std::chrono::system_clock::duration> unchanged_for(const std::filesystem::path& file,
                                                                  std::chrono::system_clock::time_point now) noexcept
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    using Clock = std::chrono::system_clock;
    const auto point = [](const timespec& time) {
        return Clock::time_point{std::chrono::duration_cast<Clock::duration>(std::chrono::seconds{time.tv_sec} +
                                                                              std::chrono::nanoseconds{time.tv_nsec})};
    };
    const Clock::time_point changed = std::max(point(info.st_mtim), point(info.st_ctim));
    return now > changed ? now - changed : Clock::duration::zero();
}

} // namespace platform
