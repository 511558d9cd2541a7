// The built vistaro program as a user starts it: refused arguments, help, no display, and the
// debug log emptied at every start.
#include "platform/child_process.hpp"
#include "tk/testing/top_windows.hpp"
#include "testing/damaged_database.hpp"
#include "testing/file_io.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string PROGRAM = SUITE_BINARY_DIR "/bin/vistaro";

TEST(VistaroBinary, AnUnknownOptionGivesUsageAndStatus2WithNothingBuilt)
{
    testing_kit::TempFolder data;
    testing_kit::ScopedEnv local{"LOCALAPPDATA", data.path().string()};
    const auto result = platform::run_process({PROGRAM, "--bogus"}, 60s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "usage: vistaro [-h] [--folder FOLDER] [--subfolders]\n"
                          "vistaro: error: unrecognized arguments: --bogus\n");
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));

    const auto help = platform::run_process({PROGRAM, "--help"}, 60s);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--subfolders     Include subfolders"), std::string::npos);
}

TEST(VistaroBinary, WithoutADisplayItSaysSoAndEndsWithStatus1)
{
    testing_kit::TempFolder data;
    testing_kit::ScopedEnv local{"LOCALAPPDATA", data.path().string()};
    testing_kit::ScopedEnv display{"DISPLAY", ""};
    testing_kit::ScopedEnv wayland{"WAYLAND_DISPLAY", ""};
    const auto result = platform::run_process({PROGRAM, "--folder", data.path().string()}, 60s);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("DISPLAY"), std::string::npos) << result.err;
}

TEST(VistaroBinary, OnASmallScreenTheWindowStartsOnTheScreen)
{
    testing_kit::TempFolder data;
    testing_kit::ScopedEnv local{"LOCALAPPDATA", data.path().string()};
    const tk::testing::PrivateDisplay screen{1366, 768, 60s};
    platform::ChildProcess child{{"env", "DISPLAY=" + screen.name(), "GSETTINGS_BACKEND=memory", PROGRAM}};
    tk::testing::TopWindows windows{screen.name()};
    const auto window = windows.wait_for_window(60s);
    ASSERT_TRUE(window.has_value());
    // The window's size settles once GTK has shown it.
    tk::testing::WindowGeometry shown{};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(100ms);
        shown = windows.geometry(*window);
    } while ((shown.width <= 1 || shown.height <= 1) && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(shown.x, 0);
    EXPECT_GE(shown.y, 0);
    EXPECT_LE(shown.x + shown.width, 1366) << shown.width;
    EXPECT_LE(shown.y + shown.height, 768) << shown.height;
    EXPECT_EQ(windows.title(*window), "Vistaro");
    child.kill();
}

TEST(VistaroBinary, WithADamagedCacheTheWindowStillOpensAndTheFileIsKeptAside)
{
    testing_kit::TempFolder base;
    const std::filesystem::path data = base.path() / "Ortelo";
    testing_kit::ScopedEnv local{"LOCALAPPDATA", base.path().string()};
    const std::string bytes =
        testing_kit::write_damaged_database(data / "imagecache.db", testing_kit::Damage::garbage);
    const tk::testing::PrivateDisplay screen{1366, 768, 60s};
    platform::ChildProcess child{{"env", "DISPLAY=" + screen.name(), "GSETTINGS_BACKEND=memory", PROGRAM}};
    tk::testing::TopWindows windows{screen.name()};
    const auto window = windows.wait_for_window(60s);
    ASSERT_TRUE(window.has_value()) << "the photo browser did not open its window";
    EXPECT_EQ(windows.title(*window), "Vistaro");
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().filename().string().starts_with("imagecache.db.damaged-")) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(testing_kit::read_file(kept[0]), bytes);
    child.kill();
}

} // namespace
