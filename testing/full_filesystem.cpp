#include "testing/full_filesystem.hpp"

#include "platform/unique_fd.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing_kit {

FullFilesystem::FullFilesystem(std::filesystem::path folder, std::size_t bytes) : folder_(std::move(folder))
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = std::string{"mounting a small file system: "} + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

FullFilesystem::~FullFilesystem()
{
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

void FullFilesystem::fill()
{
    const std::filesystem::path filler = folder_ / (".filler-" + std::to_string(fillers_++));
    const platform::UniqueFd fd{::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (!fd) {
        throw std::system_error{errno, std::generic_category(), "creating " + filler.string()};
    }
    // Whole blocks first, then ever smaller pieces for the room a block no longer fits in.
    static const std::array<char, 65536> zeros{};
    for (std::size_t chunk = zeros.size(); chunk > 0; chunk /= 2) {
        for (;;) {
            if (::write(fd.get(), zeros.data(), chunk) > 0) {
                continue;
            }
            if (errno == ENOSPC) {
                break;
            }
            if (errno != EINTR) {
                throw std::system_error{errno, std::generic_category(), "filling " + filler.string()};
            }
        }
    }
}

void FullFilesystem::make_room() noexcept
{
    for (int i = 0; i < fillers_; ++i) {
        std::error_code ignored;
        std::filesystem::remove(folder_ / (".filler-" + std::to_string(i)), ignored);
    }
    fillers_ = 0;
}

} // namespace testing_kit
