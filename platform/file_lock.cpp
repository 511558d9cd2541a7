#include "platform/file_lock.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>

namespace platform {

FileLock::FileLock(const std::filesystem::path& lock_file)
    : fd_{::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)}
{
    if (!fd_) {
        throw std::system_error{errno, std::generic_category(), "cannot open the lock file " + lock_file.string()};
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw std::system_error{errno, std::generic_category(), "cannot lock " + lock_file.string()};
        }
    }
}

} // namespace platform
