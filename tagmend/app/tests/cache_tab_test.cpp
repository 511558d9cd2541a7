// The "Cache + Thumbnails" tab under Xvfb with the real ExifTool, libvips and imagecache.db in a
// temporary data folder: Start's checks, the controls of a run, the pause suffix and a whole build
// seen through the tab's widgets, and a refresh and a cleanup started from the tab.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/app/tagmend_app.hpp"
#include "tagmend/app/tests/tagmend_app_fixture.hpp"
#include "tagmend/engine/cache_cleanup.hpp"
#include "tagmend/tests/recording_tab.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window over a temporary data folder holding imagecache.db and the thumbnail folder.
class CacheTab : public tagmend_test::TagmendAppTest {
protected:
    // Prepares folders and paths but opens no window: each test calls build() itself, after adding
    // its photos or choosing whether ExifTool is found. The photo folder lies beside the thumbnail
    // folder, not around it, so a scan of the photos cannot pick up generated thumbnails.
    // imagecache.db is only named here, not created.
    void SetUp() override
    {
        TagmendAppTest::SetUp();
        photos_ = data_.path() / "photos";
        fs::create_directories(photos_);
        tagmend::TagmendPaths paths;
        paths._user_data_dir = data_.path();
        paths._meta_cache_db = data_.path() / "imagecache.db";
        paths._thumb_cache_dir = data_.path() / "thumbcache";
        fs::create_directories(*paths._thumb_cache_dir);
        paths_ = paths;
        // The limit is generous because the tests wait for real ExifTool and libvips work.
        pump_limit_ = 60s;
    }

    // Returns the whole text of the cache tab's log.
    std::string log_text() { return TagmendAppTest::log_text(app_->_cache_log); }

    // Shows the cache tab and waits until its widgets are mapped, so clicks reach them.
    void show_tab()
    {
        // A notebook maps the selected page only, and cache is not the tab that the window opens
        // on.
        tcl({app_->_notebook, "select", app_->_cache_page});
        interp_->update();
    }

    testing_kit::TempFolder data_;
    fs::path photos_;
};

// Reads the widgets straight after build() without showing the tab, since options can be queried
// on unmapped widgets. The paths built from "refresh" and "cleanup" also pin the rule that the
// action key is part of the widget path.
TEST_F(CacheTab, StartsIdleWithTheThreeActions)
{
    auto& app = build();
    EXPECT_EQ(app._cache_action_var.str(), "build");
    EXPECT_EQ(option(app._cache_start_btn, "-state"), "normal");
    EXPECT_EQ(option(app._cache_start_btn, "-text"), "Start");
    EXPECT_FALSE(placed(app._cache_pause_btn));
    EXPECT_FALSE(placed(app._cache_quit_btn));
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "Select a folder and click Start.");
    EXPECT_EQ(option(app._cache_page + ".actions.refresh.radio", "-text"), "Refresh stale");
    EXPECT_EQ(option(app._cache_page + ".actions.cleanup.tip", "-text"),
              "  — Remove cache entries for deleted images");
    EXPECT_EQ(option(app._cache_meta_progress, "-maximum"), "100");
}

// Each case breaks one condition: the folder is empty or is a plain file while ExifTool is
// available, or the folder is valid and ExifTool is missing. Which check comes first is therefore
// not tested. The cleanup case shows that ExifTool is demanded for that action too.
TEST_F(CacheTab, StartChecksTheFolderAndExiftoolForEveryAction)
{
    const fs::path file = testing_kit::write_file(data_.path() / "a-file.txt", "x");
    struct Case {
        bool exiftool;
        std::string folder;
        const char* action;
        const char* title;
        const char* message;
    };
    // Has to outlive cases, which keeps only the pointer from c_str().
    const std::string missing = "Cannot find exiftool.\nPlace exiftool in the same folder as Tagmend "
                                "(/nonexistent/tagmend folder).\nOr install the Debian package "
                                "libimage-exiftool-perl (sudo apt-get install libimage-exiftool-perl).";
    const Case cases[] = {
        {true, "", "build", "No folder", "Please select a valid folder."},
        {true, file.string(), "build", "No folder", "Please select a valid folder."},
        {false, photos_.string(), "build", "exiftool not found", missing.c_str()},
        {false, photos_.string(), "cleanup", "exiftool not found", missing.c_str()},
    };
    for (const auto& c : cases) {
        // The previous case's window is destroyed before the next is built, so no state carries
        // over between cases.
        app_.reset();
        auto& app = build(c.exiftool);
        show_tab();
        // A refused Start must leave the log alone, so this line has to be there afterwards. An
        // accepted Start does clear it, which the build test shows with its "old run" line.
        app._cache_log_msg("kept");
        app.folder_var.set(tk::Obj(c.folder));
        app._cache_action_var.set(tk::Obj(c.action));
        // Counted before the click, so dialogs recorded in earlier cases do not matter.
        const auto shown = dialogs_.shown().size();
        click(app._cache_start_btn);
        // An ASSERT, because back() on an empty list would be undefined behaviour.
        ASSERT_EQ(dialogs_.shown().size(), shown + 1) << c.folder;
        EXPECT_EQ(dialogs_.shown().back().title, c.title);
        EXPECT_EQ(dialogs_.shown().back().message, c.message);
        EXPECT_EQ(log_text(), "kept\n");
        // Tests for "not disabled" instead of "normal": a Tk button under the pointer can be in
        // the state "active".
        EXPECT_NE(option(app._cache_start_btn, "-state"), "disabled");
        EXPECT_FALSE(placed(app._cache_pause_btn));
    }
}

// Works without a run: the controls are shown by hand, so no worker changes the status text
// between clicks. A set _pause_event means "go on" and a cleared one means "paused".
TEST_F(CacheTab, PauseAddsTheSuffixEachTimeAndQuitWakesARun)
{
    auto& app = build();
    show_tab();
    app._cache_show_controls();
    interp_->update();
    tcl({app._cache_status_lbl, "configure", "-text", "Reading metadata... 50 / 120  "});
    click(app._cache_pause_btn);
    EXPECT_FALSE(app._pause_event->is_set());
    EXPECT_EQ(option(app._cache_pause_btn, "-text"), "Resume");
    click(app._cache_pause_btn);
    EXPECT_TRUE(app._pause_event->is_set());
    EXPECT_EQ(option(app._cache_pause_btn, "-text"), "Pause");
    click(app._cache_pause_btn);
    // Trace: the first click turns "50 / 120  " into "50 / 120 (paused)", dropping the two
    // trailing spaces. The second resumes and leaves the text as it is. The third pauses again and
    // appends a second suffix.
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "Reading metadata... 50 / 120 (paused) (paused)");
    // Quit arrives while paused. It sets the flag and also the event, since a worker waiting on
    // the event would otherwise not wake to see the flag. The Pause button keeps its "Resume"
    // text.
    click(app._cache_quit_btn);
    EXPECT_TRUE(app._quit_flag->load());
    EXPECT_TRUE(app._pause_event->is_set());
    EXPECT_EQ(option(app._cache_pause_btn, "-text"), "Resume");
}

TEST_F(CacheTab, BuildFillsTheCacheAndEndsIdle)
{
    testing_kit::start_vips();
    testing_kit::PhotoSpec spec;
    spec.width = 600;  // upright: portrait, stored turned
    spec.height = 900;
    spec.orientation = 6;
    const fs::path photo = testing_kit::make_photo(photos_, "upright.jpg", spec);
    auto& app = build();
    show_tab();
    app._cache_log_msg("old run");
    // Together with the "old run" line this leaves the tab as an earlier run might, so the build
    // does not start from fresh widgets.
    tcl({app._cache_meta_progress, "configure", "-value", 40, "-maximum", 50});
    app.folder_var.set(tk::Obj(photos_.string()));
    click(app._cache_start_btn);
    EXPECT_EQ(option(app._cache_start_btn, "-state"), "disabled");
    EXPECT_TRUE(placed(app._cache_pause_btn));
    EXPECT_TRUE(placed(app._cache_quit_btn));
    // Start leaving "disabled" marks the end of the run. The same callback hides Pause and Quit,
    // so both can be checked right afterwards.
    pump_until([&] { return option(app._cache_start_btn, "-state") != "disabled"; });
    EXPECT_FALSE(placed(app._cache_pause_btn));
    EXPECT_FALSE(placed(app._cache_quit_btn));
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "Done: 1 new, 0 cached, 1 total.");
    EXPECT_EQ(option(app._cache_meta_lbl, "-text"), "1 / 1");
    // One photo yields two thumbnails, so this count is 2 while the metadata count is 1.
    EXPECT_EQ(option(app._cache_thumb_lbl, "-text"), "2 / 2");
    EXPECT_EQ(option(app._cache_thumb_progress, "-value"), "2.0");
    const std::string log = log_text();
    // rfind with position 0 is a "starts with" test. The log is compared in pieces because the
    // number of workers between them is not fixed by the test.
    EXPECT_EQ(log.rfind("Found 1 images.\nGenerating 2 thumbnails (", 0), 0U) << log;
    EXPECT_NE(log.find(" workers)...\n✓ Metadata: 1 new, 0 already cached\n✓ Thumbnails: 2 generated\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("  1 metadata entries written\n  0 already cached\n  1 images total\n")) << log;
    // Index 1.0 is the first character of the first line, so this checks the tag of the "Found"
    // line.
    EXPECT_EQ(tcl({app._cache_log, "tag", "names", "1.0"}), "bold");
    // The photo browser's key names the thumbnail, and it comes upright (portrait).
    const fs::path thumb = data_.path() / "thumbcache" / suite::thumb_cache_key(photo.string(), 300);
    ASSERT_TRUE(fs::is_regular_file(thumb));
    const vips::VImage image = vips::VImage::new_from_file(thumb.c_str());
    // A thumbnail made without applying the orientation would come out wider than high. The marker
    // check that follows also rules out an image turned by 180 degrees, which has the right shape.
    EXPECT_LT(image.width(), image.height());
    EXPECT_EQ(testing_kit::find_marker(thumb), testing_kit::Quadrant::TopLeft);
}

// One chain on a single window, where each step needs the state left by the one before: build
// fills the cache, refresh finds one stale photo, a second refresh finds none, and cleanup removes
// what the deleted photo left. The logs are compared whole, which works only because each start
// clears the previous text.
TEST_F(CacheTab, RefreshAndCleanupRunFromStartAndEndIdle)
{
    testing_kit::start_vips();
    const fs::path photo = testing_kit::make_photo(photos_, "p.jpg", {.width = 640, .height = 480});
    auto& app = build();
    show_tab();
    app.folder_var.set(tk::Obj(photos_.string()));
    const auto run_action = [&](const char* action) {
        app._cache_action_var.set(tk::Obj(action));
        // A short run may end inside the click's own event handling: wait for the idle tab.
        click(app._cache_start_btn);
        pump_until([&] { return option(app._cache_start_btn, "-state") != "disabled"; });
        EXPECT_FALSE(placed(app._cache_pause_btn)) << action;
        return log_text();
    };
    run_action("build");
    const std::string rule = tagmend_testing::rule();
    // Only the time stamp moves, the content stays the same: a changed modification time is enough
    // to make the entry stale. The second refresh then reports 0 stale, so the first must have
    // stored the new time.
    fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::seconds(5));
    EXPECT_EQ(run_action("refresh"),
              "Found 1 stale / uncached images out of 1.\nRegenerating 2 thumbnails...\n"
              "✓ Metadata refreshed for 1 images\n✓ Thumbnails regenerated for 1 images\n" +
                  rule + "\n  1 images refreshed\n  1 images total\n");
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "Done: 1 refreshed out of 1 images.");
    EXPECT_EQ(option(app._cache_thumb_lbl, "-text"), "2 / 2");
    EXPECT_EQ(run_action("refresh"), "Found 0 stale / uncached images out of 1.\n✓ All metadata up to date.\n");
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "All metadata up to date.");

    // Measured before the cleanup deletes the files. The two keys differ in size, 300 and 600,
    // which accounts for the two thumbnails per photo.
    const auto freed = fs::file_size(data_.path() / "thumbcache" / suite::thumb_cache_key(photo.string(), 300)) +
                       fs::file_size(data_.path() / "thumbcache" / suite::thumb_cache_key(photo.string(), 600));
    // Deleting the photo orphans its two thumbnails and its one metadata entry, the numbers
    // expected below.
    fs::remove(photo);
    EXPECT_EQ(run_action("cleanup"), "Checking 2 thumbnail entries...\n✓ Removed 2 orphan thumbnails\n"
                                     "Checking 1 metadata entries...\n✓ Removed 1 orphan metadata entries\n" +
                                         rule + "\n  2 thumbnails removed (" +
                                         tagmend::_freed_str(freed) + " freed)\n  1 metadata entries removed\n");
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "Cleanup done: 2 thumbnails, 1 metadata entries removed.");
    // Each bar counts its own entries (two thumbnails, one metadata row) and ends full.
    EXPECT_EQ(option(app._cache_thumb_lbl, "-text"), "2 / 2");
    EXPECT_EQ(option(app._cache_meta_lbl, "-text"), "1 / 1");
    EXPECT_EQ(option(app._cache_thumb_progress, "-value"), option(app._cache_thumb_progress, "-maximum"));
    EXPECT_EQ(option(app._cache_thumb_progress, "-maximum"), "2.0");
    EXPECT_EQ(option(app._cache_meta_progress, "-value"), option(app._cache_meta_progress, "-maximum"));
    EXPECT_EQ(option(app._cache_meta_progress, "-maximum"), "1.0");
    EXPECT_FALSE(fs::exists(data_.path() / "thumbcache" / suite::thumb_cache_key(photo.string(), 300)));
}

} // namespace
