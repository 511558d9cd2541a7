/*
 * Starts the built ortelo program and checks its start-up, its run log and the windows that its
 * sync and show-location modes open. A run without a window goes through the plain process runner;
 * most window tests leave opening, title and closing to run_window_program. The last test drives
 * its own private display step by step, because it has to read the title while the window is still
 * open.
 */
#include "platform/child_process.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/top_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OrteloProgram, StartsEndsWithStatusZeroAndLeavesARunLog)
{
    // A data folder of its own for the test, so the single log counted below comes from this run.
    testing_kit::TempDataFolder data;
    // A mode that needs no window still runs the whole start-up.
    const auto result = platform::run_process(
        {(fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string(), "--headless", "--mode", "show-location",
         (data.base() / "missing.jpg").string()},
        30s);
    ASSERT_TRUE(result.started) << result.error;
    // A missing photo is not an error of the program: it ends with 0.
    EXPECT_EQ(result.exit_code, 0) << result.err;

    const auto log_dir = data.data_folder() / "log";
    std::vector<fs::path> logs{fs::directory_iterator{log_dir}, fs::directory_iterator{}};
    // Exactly one log per run; the check also guards front() below against an empty list.
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = testing_kit::read_file(logs.front());
    // The log names its own full path and ends its lines with a carriage return and line feed, on
    // this platform too.
    EXPECT_THAT(text, ::testing::HasSubstr("[INFO] Ortelo 1.36 started, log: " + logs.front().string() + "\r\n"));
    EXPECT_THAT(text, ::testing::EndsWith(", platform posix\r\n"));
}

TEST(OrteloProgram, ModeSyncOpensTheTagmendWindowForAFolderAPhotoOrAMissingPath)
{
    testing_kit::TempDataFolder data;
    testing_kit::TempFolder photos;
    // The content is no valid photo, so the window must open without needing to decode it.
    testing_kit::write_file(photos.path() / "photo.jpg", "not read");
    for (const auto& target : {photos.path(), photos.path() / "photo.jpg", photos.path() / "missing"}) {
        // Both passes expect the same window: --headless does not hold back a mode that consists
        // of a window.
        for (const bool headless : {false, true}) {
            SCOPED_TRACE(target.string() + (headless ? " --headless" : ""));
            std::vector<std::string> argv{(fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string(), "--mode", "sync",
                                          target.string()};
            if (headless) {
                argv.emplace_back("--headless");
            }
            const auto run = tk::testing::run_window_program(argv, 60s);
            EXPECT_TRUE(run.window_opened) << run.err;
            EXPECT_EQ(run.title, "Tagmend");
            EXPECT_EQ(run.exit_code, 0) << run.err;
        }
    }
    // Tagmend's folders are made on this first use.
    EXPECT_TRUE(fs::is_directory(data.data_folder() / "thumbcache"));
}

TEST(OrteloProgram, ModeShowLocationOpensTheLocationWindowAndEndsWhenItCloses)
{
    testing_kit::TempDataFolder data;
    testing_kit::TempFolder photos;
    const auto photo = testing_kit::make_photo(photos.path(), "harbour.jpg", testing_kit::PhotoSpec{});
    for (const bool headless : {false, true}) {
        SCOPED_TRACE(headless ? "--headless" : "");
        std::vector<std::string> argv{(fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string(), "--mode",
                                      "show-location", photo.string()};
        if (headless) {
            argv.emplace_back("--headless");
        }
        const auto run = tk::testing::run_window_program(argv, 60s);
        EXPECT_TRUE(run.window_opened) << run.err;
        // The title holds the file name without its folder, although the program was given the
        // full path.
        EXPECT_EQ(run.title, "Location Data \u2014 harbour.jpg");
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
}

TEST(OrteloProgram, ALocationWindowTitleBeyondTheBasicPlaneReachesTheWindowManagerAsUtf8)
{
    testing_kit::TempDataFolder data;
    testing_kit::TempFolder photos;
    // This character lies beyond the basic plane and takes four bytes in UTF-8, F0 9F 97 BC, which
    // must reach the title unchanged.
    const std::string name = "Tokyo \xF0\x9F\x97\xBC tower.jpg";  // U+1F5FC
    const auto photo = testing_kit::make_photo(photos.path(), name, testing_kit::PhotoSpec{});
    const tk::testing::PrivateDisplay display{1024, 768, 60s};
    // Going through env sets DISPLAY for the child alone and leaves the test's own environment as
    // it is.
    platform::ChildProcess child{{"env", "DISPLAY=" + display.name(),
                                  (fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string(), "--mode", "show-location",
                                  photo.string()}};
    tk::testing::TopWindows windows{display.name()};
    const auto window = windows.wait_for_window(60s);
    ASSERT_TRUE(window.has_value());
    // _NET_WM_NAME, read back as a window manager reads it.
    const std::string title = "Location Data \u2014 " + name;
    // The title may be set after the window appears, so it is awaited for up to 10 seconds, and
    // before the window is closed.
    EXPECT_EQ(windows.wait_for_title(*window, title, 10s), title);
    windows.close(*window);
    std::string out;
    std::string err;
    // Closing the window is what ends the program, so both calls come after it and have a limit of
    // their own.
    EXPECT_TRUE(child.read_all(out, err, std::chrono::steady_clock::now() + 60s));
    EXPECT_EQ(child.wait_until(std::chrono::steady_clock::now() + 60s), std::optional<int>{0}) << err;
}
