#include "platform/child_process.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OrteloProgram, StartsEndsWithStatusZeroAndLeavesARunLog)
{
    testing_kit::TempDataFolder data;
    // A mode that needs no window still runs the whole start-up.
    const auto result = platform::run_process(
        {(fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string(), "--headless", "--mode", "show-location",
         (data.base() / "missing.jpg").string()},
        30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 0) << result.err;

    const auto log_dir = data.data_folder() / "log";
    std::vector<fs::path> logs{fs::directory_iterator{log_dir}, fs::directory_iterator{}};
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = testing_kit::read_file(logs.front());
    EXPECT_THAT(text, ::testing::HasSubstr("[INFO] Ortelo 1.36 started, log: " + logs.front().string() + "\r\n"));
    EXPECT_THAT(text, ::testing::EndsWith(", platform posix\r\n"));
}
