#include "platform/file_lock.hpp"

#include "platform/unique_fd.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>

namespace {

// Returns whether another open file description could take the lock without waiting.
bool free_for_others(const std::filesystem::path& lock_file)
{
    const platform::UniqueFd fd{::open(lock_file.c_str(), O_RDWR | O_CLOEXEC)};
    EXPECT_TRUE(fd) << lock_file;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    EXPECT_EQ(errno, EWOULDBLOCK);
    return false;
}

} // namespace

TEST(FileLock, HoldsTheLockForItsLifetimeOnAPrivateFile)
{
    const testing_kit::TempFolder folder;
    const auto lock_file = folder.path() / "config.json.lock";
    {
        std::optional<platform::FileLock> lock{std::in_place, lock_file};
        EXPECT_EQ(testing_kit::mode_of(lock_file), 0600U);
        EXPECT_FALSE(free_for_others(lock_file));
        platform::FileLock moved{std::move(*lock)};
        lock.reset();
        EXPECT_FALSE(free_for_others(lock_file)) << "a moved lock is still held";
    }
    EXPECT_TRUE(free_for_others(lock_file));
}

TEST(FileLock, AMissingFolderIsAnError)
{
    const testing_kit::TempFolder folder;
    EXPECT_THROW(platform::FileLock{folder.path() / "gone" / "x.lock"}, std::system_error);
}
