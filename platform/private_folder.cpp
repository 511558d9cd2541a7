#include "platform/private_folder.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool make_private_folder(const std::filesystem::path& folder) noexcept
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

} // namespace platform
