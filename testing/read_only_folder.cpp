/*
 * Blocks writes to a folder by mode bits or by a read-only bind mount, and records in state_ which
 * one took effect, so that the destructor undoes exactly that.
 */
#include "testing/read_only_folder.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/mount.h>
#include <unistd.h>

namespace testing_kit {

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder))
{
    if (::geteuid() != 0) {
        std::error_code error;
        old_mode_ = std::filesystem::status(folder_, error).permissions();
        std::filesystem::permissions(folder_, std::filesystem::perms(0555), error);
        if (error) {
            failure_ = error.message();
            return;
        }
        state_ = State::mode;
        return;
    }
    const char* path = folder_.c_str();
    if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
        failure_ = std::string{"bind mount: "} + std::strerror(errno);
        return;
    }
    // A bind mount takes its read-only flag only from a second, remounting call, so the folder is
    // still writable between the two.
    if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // The message is built before umount2, which may overwrite errno.
        failure_ = std::string{"read-only remount: "} + std::strerror(errno);
        ::umount2(path, MNT_DETACH);
        return;
    }
    state_ = State::mounted;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (state_ == State::mounted) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    } else if (state_ == State::mode) {
        std::error_code error;
        std::filesystem::permissions(folder_, old_mode_, error);
    }
}

} // namespace testing_kit
