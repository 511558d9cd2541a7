#include "platform/set_aside.hpp"

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

std::filesystem::path set_aside(const std::filesystem::path& file, std::string_view label,
                                std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = file.string() + "." + std::string{label} + "-" + stamp;
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // RENAME_NOREPLACE: an earlier copy of the same second is never overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        // A file system without that flag: a hard link fails the same way on a taken name.
        if (errno == EINVAL && ::link(file.c_str(), target.c_str()) == 0) {
            ::unlink(file.c_str());
            return target;
        }
        if (errno != EEXIST) {
            throw std::system_error{errno, std::generic_category(), "cannot move " + file.string() + " aside"};
        }
    }
}

} // namespace platform
