#include "platform/write_access.hpp"

#include <cerrno>

#include <unistd.h>

namespace platform {

bool refuses_writing(const std::filesystem::path& path) noexcept
{
    if (::access(path.c_str(), W_OK) == 0) {
        return false;
    }
    const int error = errno;
    return error == EROFS || error == EACCES || error == EPERM;
}

} // namespace platform
