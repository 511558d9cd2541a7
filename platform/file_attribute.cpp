#include "platform/file_attribute.hpp"

#include <sys/xattr.h>

namespace platform {

bool set_file_attribute(int fd, const char* name, std::string_view value) noexcept
{
    return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0;
}

std::optional<std::string> file_attribute(int fd, const char* name, std::size_t limit) noexcept
{
    try {
        std::string value(limit, '\0');
        // One byte more than allowed, so a longer value is told from one of exactly `limit` bytes.
        value.push_back('\0');
        const auto got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got < 0 || static_cast<std::size_t>(got) > limit) {
            return std::nullopt;
        }
        value.resize(static_cast<std::size_t>(got));
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace platform
