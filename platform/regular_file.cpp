#include "platform/regular_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::optional<RegularFile> open_regular_file(const std::string& filepath, std::size_t limit)
{
    UniqueFd fd{::open(filepath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (!fd) {
        throw std::system_error{errno, std::generic_category(), filepath};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw std::system_error{errno, std::generic_category(), filepath};
    }
    if (!S_ISREG(info.st_mode) || static_cast<unsigned long long>(info.st_size) > limit) {
        return std::nullopt;
    }
    return RegularFile{std::move(fd), static_cast<std::size_t>(info.st_size), info};
}

std::string read_descriptor(int fd, const std::string& filepath, std::size_t limit)
{
    return read_descriptor_into(fd, filepath, std::string(limit, '\0'));
}

std::string read_descriptor_into(int fd, const std::string& filepath, std::string buffer)
{
    // Read straight into the result, in one call for a file that holds what it said.
    const std::size_t limit = buffer.size();
    std::size_t filled = 0;
    while (filled < limit) {
        const auto got = ::read(fd, buffer.data() + filled, limit - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error{errno, std::generic_category(), filepath};
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    buffer.resize(filled);
    return buffer;
}

} // namespace platform
