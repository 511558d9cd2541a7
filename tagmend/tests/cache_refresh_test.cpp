// The cache refresh against the real ExifTool (through a wrapper that counts its runs), libvips
// and a real imagecache.db: what makes a photo stale, the nothing-stale end, the texts, thumbnails
// rewritten for stale photos only, a failed thumbnail keeping the old file and row, a slice
// ExifTool answers nothing for, quit in each phase and a database error in the freshness pass.
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_refresh.hpp"
#include "tagmend/tests/cache_action_test.hpp"
#include "testing/exiftool_cli.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tagmend_testing::RecordingTab;
using tagmend_testing::rule;

// Drives cache_refresh over a photo folder, in most tests after cache_build has filled the cache
// and one thing has been changed: a file's time or content, a database row, the ExifTool command
// or the thumbnail setting. The refresh first picks the stale photos, then rereads their metadata
// through ExifTool in slices, then remakes two thumbnails for each, and a RecordingTab keeps what
// it reports along the way. Order matters in the tests: the build comes before the change, and run
// counts or old contents are taken between the build and the refresh so that only the refresh is
// measured.
class CacheRefresh : public tagmend_testing::CacheActionTest {
protected:
    // Builds the cache of the photo folder, so every photo is fresh and has both thumbnails.
    void build_all()
    {
        RecordingTab tab;
        tagmend::cache_build(run_of(), tab);
        // An ASSERT in a helper returns from the helper only, so the calling test goes on after a
        // failure here. One finished call shows that the build ended, not that every photo was
        // stored.
        ASSERT_EQ(tab.finished, 1);
    }

    // Returns the thumbnail file of a photo and width.
    fs::path thumb(const std::string& path, int width) const
    {
        return folder.path() / "thumbcache" / suite::thumb_cache_key(path, width);
    }

    // Returns whether `texts` holds `text`.
    static bool has(const std::vector<std::string>& texts, const std::string& text)
    {
        // Compares whole lines, so a text that merely contains the wanted words does not count.
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(CacheRefresh, NothingStaleEndsAtOnceAndLooksAtNoThumbnail)
{
    const auto paths = make_photos(3);
    build_all();
    // Only the thumbnail goes; the photo itself is untouched. Staleness is judged by the photo, so
    // the refresh must end early and leave this file missing.
    fs::remove(thumb(paths[0], 300));
    // The build has already run ExifTool, so later checks compare against this count and not
    // against zero.
    const int runs = exiftool_runs();
    RecordingTab tab;
    tagmend::cache_refresh(run_of(), tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 0 stale / uncached images out of 3.",
                                                      "✓ All metadata up to date."}));
    EXPECT_EQ(tab.lines.front().second, "bold");
    EXPECT_EQ(tab.status, "All metadata up to date.");
    EXPECT_EQ(tab.finished, 1);
    // The early end leaves both bars at zero, unlike a run that did work, whose bars end full.
    EXPECT_EQ(tab.meta_bar, (std::pair<double, double>{0, 100}));
    EXPECT_EQ(tab.thumb_bar, (std::pair<double, double>{0, 100}));
    EXPECT_EQ(exiftool_runs(), runs);
    EXPECT_FALSE(fs::exists(thumb(paths[0], 300)));
}

TEST_F(CacheRefresh, RereadsAndRemakesOnlyPhotosWhoseFileChangedTheirTimeKeptOrNot)
{
    const auto paths = make_photos(3);
    build_all();
    // Old thumbnails marked, so a rewrite shows.
    for (const auto& path : paths) {
        for (const int width : {300, 600}) {
            // No real thumbnail equals this text, so finding it later proves the file was not
            // rewritten, and finding anything else proves it was.
            testing_kit::write_file(thumb(path, width), "old");
        }
    }
    // The time is set explicitly, a full second later, so the change does not depend on how finely
    // the file system records times. The content stays the same, which makes the time alone the
    // reason for a refresh.
    const auto moved = fs::last_write_time(paths[1]) + 1s;
    fs::last_write_time(paths[1], moved);
    // Another program's write that keeps the file time.
    const auto written = testing_kit::run_exiftool({"-P", "-overwrite_original", "-XMP-dc:Subject=new", paths[2]});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // Taken after the direct ExifTool call above, so the difference covers the refresh alone.
    const int runs = exiftool_runs();
    RecordingTab tab;
    tagmend::cache_refresh(run_of(), tab);
    // Both stale photos are read in a single ExifTool run, not one run each.
    EXPECT_EQ(exiftool_runs(), runs + 1);
    // Two stale photos at two widths give the 4 thumbnails, while the total still counts all 3
    // photos.
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 2 stale / uncached images out of 3.",
                                                      "Regenerating 4 thumbnails...", "✓ Metadata refreshed for 2 images",
                                                      "✓ Thumbnails regenerated for 2 images", rule(),
                                                      "  2 images refreshed", "  3 images total"}));
    EXPECT_EQ(tab.statuses, (std::vector<std::string>{"Scanning images and checking for changes...",
                                                       "Refreshing metadata... 2 / 2",
                                                       "Done: 2 refreshed out of 3 images."}));
    EXPECT_EQ(tab.meta_count, "2 / 2");
    EXPECT_EQ(tab.meta_bar, (std::pair<double, double>{2, 2}));
    EXPECT_EQ(tab.thumb_count, "4 / 4");
    EXPECT_EQ(tab.thumb_bar, (std::pair<double, double>{4, 4}));
    EXPECT_EQ(tab.finished, 1);
    for (const int width : {300, 600}) {
        EXPECT_NE(testing_kit::read_file(thumb(paths[1], width)), "old") << width;
        EXPECT_NE(testing_kit::read_file(thumb(paths[2], width)), "old") << width;
        EXPECT_EQ(testing_kit::read_file(thumb(paths[0], width)), "old") << width;
    }
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    // The lookup is made with the file's present stamp, so a row still carrying the old stamp
    // would not satisfy it.
    EXPECT_TRUE(cache.get_cached_meta(paths[1], *suite::file_stamp(paths[1])));
    const auto rewritten = cache.get_cached_meta(paths[2], *suite::file_stamp(paths[2]));
    ASSERT_TRUE(rewritten);
    // The keyword was written straight into the file, so seeing it here proves that the metadata
    // was reread and not just restamped.
    EXPECT_EQ(rewritten->keywords, std::vector<std::string>{"new"});
}

TEST_F(CacheRefresh, AFailedThumbnailKeepsTheOldFileAndRow)
{
    const auto paths = make_photos(2);
    build_all();
    // Read before the photo is spoiled, to compare with the file after the failed attempt.
    const std::string old_300 = testing_kit::read_file(thumb(paths[1], 300));
    // Plain text under a photo's name makes the file both stale and impossible to decode.
    testing_kit::write_file(paths[1], "no longer a photo");
    fs::last_write_time(paths[1], fs::last_write_time(paths[1]) + 5s);
    RecordingTab tab;
    tagmend::cache_refresh(run_of(), tab);
    const auto texts = tab.texts();
    EXPECT_TRUE(has(texts, "✓ Thumbnails regenerated for 0 images"));
    // The warning counts thumbnails and the line above counts images: one unreadable photo at two
    // widths gives 2 failures and 0 images.
    EXPECT_NE(std::find(tab.lines.begin(), tab.lines.end(),
                        std::pair<std::string, std::string>{
                            "2 thumbnails could not be made (unreadable or unsupported images)", "warn"}),
              tab.lines.end());
    EXPECT_EQ(testing_kit::read_file(thumb(paths[1], 300)), old_300);
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    // Two photos with two rows each: the failed attempt must not cost the spoiled photo its rows.
    EXPECT_EQ(cache.count_thumbs(), 4);
}

TEST_F(CacheRefresh, ASliceExiftoolAnswersNothingForStaysStaleButGetsItsThumbnails)
{
    const auto paths = make_photos(2);
    auto failing = run_of();
    failing.et_path = testing_kit::write_file(folder.path() / "failing-exiftool", "#!/bin/sh\nexit 1\n", 0755).string();
    RecordingTab tab;
    tagmend::cache_refresh(failing, tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 2 stale / uncached images out of 2.",
                                                      "Regenerating 4 thumbnails...", "✓ Metadata refreshed for 0 images",
                                                      "✓ Thumbnails regenerated for 2 images", rule(),
                                                      "  0 images refreshed", "  2 images total"}));
    // The count follows photos handled, not photos read, so it reaches 2 / 2 although 0 images
    // were refreshed.
    EXPECT_EQ(tab.meta_count, "2 / 2");
    EXPECT_EQ(tab.meta_bar.first, 2);
    EXPECT_TRUE(fs::is_regular_file(thumb(paths[0], 600)));

    RecordingTab again;
    // The second run uses the working ExifTool again. Both photos are still found stale, so the
    // failed slice stored nothing that would pass for fresh metadata, and this time both are
    // refreshed.
    tagmend::cache_refresh(run_of(), again);
    EXPECT_EQ(again.texts().front(), "Found 2 stale / uncached images out of 2.");
    EXPECT_EQ(again.status, "Done: 2 refreshed out of 2 images.");
}

TEST_F(CacheRefresh, QuitInEachPhaseStopsThereAndSaysCancelled)
{
    make_photos(60);
    struct Case {
        const char* name;
        std::function<bool(RecordingTab&)> quit_now;  // asked after every status and count change
        std::vector<std::string> log;
        std::string done;
    };
    // The cases follow the order of the phases. Sixty photos do not fit one metadata slice, so the
    // second case can stop at 50 / 60 with 10 left; 60 photos at two widths make the 120
    // thumbnails of the third. Quitting during the freshness pass still reports all 60 as stale,
    // since the cache is empty.
    const Case cases[] = {
        {"freshness pass", [](RecordingTab& tab) { return tab.status.rfind("Scanning", 0) == 0; },
         {"Found 60 stale / uncached images out of 60.", rule(), "  Cancelled by user."},
         "Done: 0 refreshed out of 60 images."},
        {"metadata phase", [](RecordingTab& tab) { return tab.status == "Refreshing metadata... 50 / 60"; },
         {"Found 60 stale / uncached images out of 60.", rule(), "  Cancelled by user."},
         "Done: 50 refreshed out of 60 images."},
        {"thumbnail phase", [](RecordingTab& tab) { return tab.thumb_count == "20 / 120"; },
         {"Found 60 stale / uncached images out of 60.", "Regenerating 120 thumbnails...",
          "✓ Metadata refreshed for 60 images", rule(), "  Cancelled by user."},
         "Done: 60 refreshed out of 60 images."},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty cache.
        fs::remove(folder.path() / "imagecache.db");
        // The flag stays set after the previous case and would cancel this one from the start.
        quit->store(false);
        RecordingTab tab;
        // The condition is asked from both callbacks because the first two cases wait for a status
        // and the third for a thumbnail count.
        tab.on_status = [&](const std::string&) {
            if (c.quit_now(tab)) {
                quit->store(true);
            }
        };
        tab.on_count = [&](tagmend::CacheBar, const std::string&) {
            if (c.quit_now(tab)) {
                quit->store(true);
            }
        };
        auto run = run_of();
        // With a single worker no other task is under way when the flag is set, so the number of
        // finished thumbnails is exact.
        run.workers = 1;
        tagmend::cache_refresh(run, tab);
        EXPECT_EQ(tab.texts(), c.log) << c.name;
        EXPECT_EQ(tab.status, c.done) << c.name;
        EXPECT_EQ(tab.finished, 1) << c.name;
    }
    // The one worker stopped after its 20th task: ten photos' thumbnails, the others never made.
    const auto made = std::distance(fs::directory_iterator(folder.path() / "thumbcache"), fs::directory_iterator());
    // The thumbnail folder is not emptied between cases, but the first two stop before the
    // thumbnail phase, so all 20 files come from the last.
    EXPECT_EQ(made, 20);
}

TEST_F(CacheRefresh, ADatabaseErrorInTheFreshnessPassEndsWithTheClosingStep)
{
    const auto paths = make_photos(2);
    build_all();
    {
        SQLite::Database db((folder.path() / "imagecache.db").string(), SQLite::OPEN_READWRITE);
        // Only the keywords column is changed. The photo's file is untouched, so the fault comes
        // to light when the freshness pass reads this row.
        SQLite::Statement damage(db, "UPDATE image_meta SET keywords = ? WHERE filepath = ?");
        damage.bind(1, "[not json");
        damage.bind(2, paths[0]);
        // Exactly one changed row shows that the path matched; with none, the refresh would find
        // an intact cache and the test would prove nothing.
        ASSERT_EQ(damage.exec(), 1);
    }
    RecordingTab tab;
    tagmend::cache_refresh(run_of(), tab);
    ASSERT_EQ(tab.lines.size(), 5U);
    EXPECT_EQ(tab.lines[0].first.rfind("Error: ", 0), 0U) << tab.lines[0].first;
    EXPECT_EQ(tab.lines[0].second, "err");
    EXPECT_EQ(tab.texts()[1], rule());
    EXPECT_EQ(tab.texts()[2], "  0 images refreshed");
    EXPECT_EQ(tab.texts()[3], "  2 images total");
    EXPECT_EQ(tab.lines[4], (std::pair<std::string, std::string>{"  Refresh failed.", "err"}));
    // "Error: " is 7 characters long, so substr(7) leaves the bare message, which the status must
    // repeat unchanged.
    EXPECT_EQ(tab.status, "Refresh failed: " + tab.lines[0].first.substr(7));
    EXPECT_EQ(tab.finished, 1);
}

TEST_F(CacheRefresh, NoUsableThumbnailFolderSaysSoOnceAndMakesNoTask)
{
    make_photos(1);
    auto run = run_of();
    // Only the setting is removed; the folder stays on disk and can be checked for new files at
    // the end.
    run.thumb_dir.reset();
    RecordingTab tab;
    tagmend::cache_refresh(run, tab);
    // The metadata phase still completes and its count stands, although the run as a whole ends as
    // failed. No "Regenerating" line appears, since no thumbnail task is made.
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 1 stale / uncached images out of 1.",
                                                      "✓ Metadata refreshed for 1 images",
                                                      "Error: no usable thumbnail folder", rule(),
                                                      "  1 images refreshed", "  1 images total",
                                                      "  Refresh failed."}));
    EXPECT_EQ(tab.status, "Refresh failed: no usable thumbnail folder");
    // is_empty throws for a path that does not exist, so this check also needs the folder to be
    // there.
    EXPECT_TRUE(fs::is_empty(folder.path() / "thumbcache"));
}

TEST_F(CacheRefresh, AnEmptyFolderEndsWithoutOpeningTheCache)
{
    RecordingTab tab;
    tagmend::cache_refresh(run_of(), tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"No images found."}));
    // The status is still the one set at the start, as this early end writes a line but no closing
    // status.
    EXPECT_EQ(tab.status, "Scanning images and checking for changes...");
    EXPECT_EQ(tab.finished, 1);
    // Opening the cache would create the file, so its absence shows that the run ended before that
    // step.
    EXPECT_FALSE(fs::exists(folder.path() / "imagecache.db"));
}

} // namespace
