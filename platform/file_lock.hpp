#pragma once

#include "platform/unique_fd.hpp"

#include <filesystem>

namespace platform {

// An advisory lock (flock) on a lock file, held from construction to destruction. Processes
// that change a shared file take the lock on a file beside it, so their read, change and
// rename never interleave; readers that only read need no lock. Not copyable; movable.
class FileLock {
public:
    // Opens `lock_file` (created empty with mode 0600 when missing) and waits until this process
    // holds the exclusive lock on it. Throws std::system_error when the file cannot be opened
    // or locked (its folder missing, no permission).
    explicit FileLock(const std::filesystem::path& lock_file);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    // Gives the lock back (closing the file releases it).
    ~FileLock() = default;

private:
    UniqueFd fd_;
};

} // namespace platform
