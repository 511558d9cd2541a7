#include "testing/full_filesystem.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Returns the errno of writing `bytes` bytes into a new file at `file`, 0 when all were written.
int write_error(const std::filesystem::path& file, std::size_t bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    const std::string data(bytes, 'x');
    const ssize_t written = ::write(fd, data.data(), data.size());
    const int error = written == static_cast<ssize_t>(data.size()) ? 0 : (written < 0 ? errno : ENOSPC);
    ::close(fd);
    return error;
}

TEST(FullFilesystem, FilledItRefusesEveryWriteAndTakesThemAgainOnceThereIsRoom)
{
    const testing_kit::TempFolder temp;
    testing_kit::FullFilesystem disk{temp.path()};
    if (!disk.available()) {
        GTEST_SKIP() << disk.failure();
    }
    EXPECT_EQ(write_error(temp.path() / "before", 100'000), 0);
    disk.fill();
    EXPECT_EQ(write_error(temp.path() / "one byte", 1), ENOSPC);
    disk.make_room();
    EXPECT_EQ(write_error(temp.path() / "after", 100'000), 0);
}

} // namespace
