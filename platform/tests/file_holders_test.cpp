// Whether a file is held open: by this process, by another process, by none, and a file that is
// not there.
#include "platform/child_process.hpp"
#include "platform/file_holders.hpp"
#include "platform/unique_fd.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>

namespace {

using namespace std::chrono_literals;

TEST(HeldOpen, SeesADescriptorOfThisOrAnotherProcessUntilItIsClosed)
{
    const testing_kit::TempFolder folder;
    const auto file = testing_kit::write_file(folder.path() / "photo.jpg_exiftool_tmp", "half");
    const auto other = testing_kit::write_file(folder.path() / "other", "x");
    EXPECT_EQ(platform::held_open(file), false);
    EXPECT_EQ(platform::held_open(folder.path() / "missing"), std::nullopt);
    {
        const platform::UniqueFd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
        ASSERT_TRUE(fd);
        EXPECT_EQ(platform::held_open(file), true);
        EXPECT_EQ(platform::held_open(other), false);
    }
    EXPECT_EQ(platform::held_open(file), false);

    platform::ChildProcess reader{{"tail", "-f", file.string()}};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (platform::held_open(file) != true && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(platform::held_open(file), true) << "the other process never opened it";
    reader.kill();
    EXPECT_EQ(platform::held_open(file), false);
}

} // namespace
