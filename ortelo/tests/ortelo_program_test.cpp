#include "platform/child_process.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OrteloProgram, StartsEndsWithStatusZeroAndLeavesARunLog)
{
    testing_kit::TempDataFolder data;
    const auto result = platform::run_process({(fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string()}, 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 0) << result.err;

    const auto log_dir = data.data_folder() / "log";
    std::vector<fs::path> logs{fs::directory_iterator{log_dir}, fs::directory_iterator{}};
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream in{logs.front(), std::ios::binary};
    const std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    EXPECT_THAT(text, ::testing::HasSubstr("[INFO] Ortelo 1.36 started, log: " + logs.front().string() + "\r\n"));
    EXPECT_THAT(text, ::testing::EndsWith(", platform posix\r\n"));
}
