/*
 * Checks which folder the sync window starts with, running a real command line through
 * parse_command_line and plan_launch before sync_window_folder. The targets are created on disk
 * because the result depends on whether each is a folder, a file or absent.
 */
#include "ortelo/ui/sync_window_launch.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(SyncWindowLaunch, PresetsTheFolderAsTypedTheFilesFolderOrNothing)
{
    testing_kit::TempFolder top;
    fs::create_directories(top.path() / "trip");
    testing_kit::write_file(top.path() / "trip" / "photo.jpg", "x");
    // The doubled and trailing slashes would vanish in a normalised path, so they show which
    // results keep the typed text.
    const std::string trip = top.path().string() + "//trip/";
    struct Case {
        std::string target;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {trip, trip},                                                        // a folder: exactly as typed
        {trip + "./photo.jpg", (top.path() / "trip").string()},              // a file: its folder, normalised
        {top.path().string() + "/missing", std::nullopt},                    // neither
    };
    for (const auto& c : cases) {
        const auto plan = ortelo::plan_launch(ortelo::parse_command_line({"--mode", "sync", c.target}));
        ASSERT_EQ(plan.kind, ortelo::LaunchKind::sync) << c.target;
        EXPECT_EQ(ortelo::ui::sync_window_folder(plan), c.expected) << c.target;
    }
}

} // namespace
