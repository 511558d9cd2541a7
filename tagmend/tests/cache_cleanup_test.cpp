// The cache cleanup on a real imagecache.db and thumbnail folder: orphans of every folder
// removed, rows of existing photos kept, counts and freed sizes, progress at multiples of 100,
// quit between the stages, an empty cache, rows naming files outside the thumbnail folder, photos
// that cannot be examined and no usable thumbnail folder.
#include "suite/cache/metadata_cache.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_cleanup.hpp"
#include "tagmend/tests/cache_action_test.hpp"
#include "platform/child_process.hpp"
#include "platform/file_holders.hpp"
#include "testing/damaged_database.hpp"
#include "testing/file_io.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tagmend::CacheBar;
using tagmend_testing::RecordingTab;
using tagmend_testing::rule;

// Drives cache_cleanup over a database and a thumbcache folder that each test prepares, either
// with cache_build or by storing rows and files directly. The results are then read from three
// sides: the lines, counts and bars a RecordingTab kept, the files still on disk, and the rows a
// reopened MetadataCache counts. Files and rows are checked separately because a row can go while
// its file stays, and the reverse. A test that opens the cache to prepare rows does so in its own
// block, so that handle is closed before the cleanup opens the same database.
class CacheCleanup : public tagmend_testing::CacheActionTest {
protected:
    // Returns the thumbnail file of a photo and width.
    fs::path thumb(const std::string& path, int width) const
    {
        // Tests that run cache_build look for its files here, so folder name and key must match
        // what the build uses. The key has to be obtainable for a photo that no longer exists,
        // since tests also ask for the thumbnails of deleted photos.
        return folder.path() / "thumbcache" / suite::thumb_cache_key(path, width);
    }

    // Records a thumbnail row of `photo` at `width` whose file holds `bytes` bytes.
    void add_thumb(suite::MetadataCache& cache, const std::string& photo, int width, std::size_t bytes)
    {
        // The filler is no decodable image; the tests using this helper need only a file under the
        // right name.
        testing_kit::write_file(thumb(photo, width), std::string(bytes, 'j'));
        cache.store_thumb_path(photo, width, thumb(photo, width).string());
    }

    // Returns the cache file's path.
    fs::path db() const { return folder.path() / "imagecache.db"; }
};

TEST_F(CacheCleanup, FreedSizesUseStrictThresholds)
{
    // The pairs sit on both sides of each limit: 1024 still prints as bytes and 1025 as KB,
    // 1048576 still as KB and one byte more as MB. KB values are rounded to whole numbers (1536 /
    // 1024 = 1.5 gives 2), MB values keep one decimal. There is no larger unit, so 5 << 30 prints
    // as 5120.0 MB; the ULL suffix is needed because that value does not fit a 32-bit int.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1024, "1024 bytes"},  {1025, "1 KB"},      {1536, "2 KB"},
        {1048576, "1024 KB"},    {1048577, "1.0 MB"},   {1572864, "1.5 MB"}, {5ULL << 30, "5120.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(tagmend::_freed_str(bytes), text) << bytes;
    }
}

TEST_F(CacheCleanup, RemovesOrphansOfEveryFolderAndKeepsRowsOfExistingPhotos)
{
    const auto paths = make_photos(3);
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string other = (elsewhere / "o.jpg").string();
    // A fourth photo in a second folder puts rows of two folders into one database.
    fs::copy_file(paths[0], other);
    RecordingTab built;
    tagmend::cache_build(run_of(), built);
    auto run = run_of();
    run.folder = elsewhere;
    tagmend::cache_build(run, built);

    // The sizes have to be summed before the cleanup deletes the files; afterwards the expected
    // "freed" text could not be computed.
    std::uintmax_t freed = 0;
    for (const auto& gone : {paths[1], other}) {
        for (const int width : {300, 600}) {
            freed += fs::file_size(thumb(gone, width));
        }
        fs::remove(gone);
    }
    fs::remove(thumb(paths[2], 600));  // an existing photo whose file is gone keeps its row

    RecordingTab tab;
    // The run's folder names a place that does not exist. The full result is still expected, which
    // shows that the entries come from the database and not from a scan of this folder.
    run.folder = folder.path() / "not-looked-at";
    tagmend::cache_cleanup(run, tab);
    // Four photos at widths 300 and 600 make 8 thumbnail entries and 4 metadata entries. Two
    // photos are gone, so 2 x 2 = 4 thumbnails and 2 metadata entries are removed.
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Checking 8 thumbnail entries...", "✓ Removed 4 orphan thumbnails",
                                                      "Checking 4 metadata entries...",
                                                      "✓ Removed 2 orphan metadata entries", rule(),
                                                      "  4 thumbnails removed (" + tagmend::_freed_str(freed) +
                                                          " freed)",
                                                      "  2 metadata entries removed"}));
    EXPECT_EQ(tab.status, "Cleanup done: 4 thumbnails, 2 metadata entries removed.");
    EXPECT_EQ(tab.statuses.front(), "Checking for orphan entries...");
    EXPECT_EQ(tab.finished, 1);
    // Each bar counts its own entries and ends full.
    EXPECT_EQ(tab.thumb_bar, (std::pair<double, double>{8, 8}));
    EXPECT_EQ(tab.meta_bar, (std::pair<double, double>{4, 4}));
    // Both totals are below 100, so no intermediate count appears and each bar reports only its
    // end.
    EXPECT_EQ(tab.count_history, (std::vector<std::pair<CacheBar, std::string>>{
                                     {CacheBar::thumbnails, "8 / 8"}, {CacheBar::metadata, "4 / 4"}}));
    for (const int width : {300, 600}) {
        EXPECT_FALSE(fs::exists(thumb(paths[1], width)));
        EXPECT_FALSE(fs::exists(thumb(other, width)));
        EXPECT_TRUE(fs::exists(thumb(paths[0], width)));
    }
    suite::MetadataCache cache(db());
    EXPECT_EQ(cache.count_cached(), 2);
    // Two surviving photos with two rows each; the row whose file was deleted above is among the
    // four.
    EXPECT_EQ(cache.count_thumbs(), 4);
}

TEST_F(CacheCleanup, ACleanupThatFailsBeforeItLooksNeverCallsTheCacheClean)
{
    { suite::MetadataCache create(db()); }
    RecordingTab tab;
    {
        // The hold spans just the cleanup call. The database was created beforehand, so the run
        // meets an existing file that another holder has taken.
        testing_kit::DatabaseHold other_program{db()};
        tagmend::cache_cleanup(run_of(), tab);
    }
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(tab.status.rfind("Cleanup failed: ", 0), 0U) << tab.status;
    const auto texts = tab.texts();
    // A failed run removes nothing, just like a run over a clean cache, so zero counts alone
    // cannot tell the two apart. The closing lines must differ.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "  No orphan entries found. Cache is clean."), texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  Nothing removed."), texts.end()) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.back(), "  Cleanup failed.");
}

TEST_F(CacheCleanup, AnEmptyCacheIsClean)
{
    RecordingTab tab;
    tagmend::cache_cleanup(run_of(), tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Checking 0 thumbnail entries...", "Checking 0 metadata entries...",
                                                      rule(), "  No orphan entries found. Cache is clean."}));
    EXPECT_EQ(tab.lines.back().second, "ok");
    // With no entries a bar is set to 1 of 1, so it shows as full instead of 0 of 0.
    EXPECT_EQ(tab.meta_bar, (std::pair<double, double>{1, 1}));
    EXPECT_EQ(tab.thumb_bar, (std::pair<double, double>{1, 1}));
    EXPECT_EQ(tab.status, "Cleanup done: 0 thumbnails, 0 metadata entries removed.");
}

TEST_F(CacheCleanup, UnfinishedThumbnailFilesAKilledBuildLeftGoAndOnesBeingWrittenStay)
{
    const auto paths = make_photos(1);
    const fs::path thumbs = folder.path() / "thumbcache";
    fs::create_directories(thumbs);
    const std::string key = suite::thumb_cache_key(paths[0], 300);
    // As the thumbnail writer names its file before the rename.
    const fs::path left = testing_kit::write_file(thumbs / (key + ".aB3dE9.tmp"), "\xff\xd8 half");
    // Same key and same kind of name as the abandoned file, so only the open handle taken below
    // distinguishes the two.
    const fs::path writing = testing_kit::write_file(thumbs / (key + ".Zz0000.tmp"), "\xff\xd8 still");
    const fs::path finished = testing_kit::write_file(thumbs / key, "\xff\xd8 whole \xff\xd9");
    const fs::path other = testing_kit::write_file(thumbs / "notes.tmp", "mine");
    // tail -f keeps the file open until the child ends, standing in for a writer still at work.
    platform::ChildProcess writer{{"tail", "-f", writing.string()}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    // The child opens the file some time after it starts, so the test polls for up to 10 seconds
    // instead of assuming it is already held.
    while (platform::held_open(writing) != true && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    // Stops the test here if the file is not held, because the later expectation that it survives
    // would then mean nothing.
    ASSERT_EQ(platform::held_open(writing), true);

    tagmend::CacheRun run = run_of();
    // A file nobody holds counts as left behind once it has not changed for a while.
    run.now = [] { return std::chrono::system_clock::now() - std::chrono::seconds{1}; };
    RecordingTab early;
    tagmend::cache_cleanup(run, early);
    EXPECT_TRUE(fs::exists(left)) << "too young to tell from one being renamed";

    // With the clock a minute ahead, all the files are old enough. The one being written stays
    // because it is held, the finished one because it lacks the .tmp ending, and notes.tmp because
    // its name carries no thumbnail key.
    run.now = [] { return std::chrono::system_clock::now() + std::chrono::minutes{1}; };
    RecordingTab tab;
    tagmend::cache_cleanup(run, tab);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(finished));
    EXPECT_TRUE(fs::exists(other));
    // The files were written without rows, so both stages check 0 entries. Unfinished files have
    // their own closing line, which takes the place of the "clean" one.
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Checking 0 thumbnail entries...", "Checking 0 metadata entries...",
                                                      rule(), "  1 unfinished thumbnail files removed"}));
}

TEST_F(CacheCleanup, ProgressAtMultiplesOfAHundredAndTheThumbnailBarEndsFull)
{
    const auto paths = make_photos(1);
    {
        suite::MetadataCache cache(db());
        // The widths serve only to make 250 distinct rows for one existing photo. None of the
        // files exist, yet no row is an orphan, because that depends on the photo.
        for (int width = 1; width <= 250; ++width) {
            cache.store_thumb_path(paths[0], width, thumb(paths[0], width).string());
        }
    }
    RecordingTab tab;
    tagmend::cache_cleanup(run_of(), tab);
    // 250 is no multiple of 100, so the last count comes from the end of the stage. No metadata
    // row was stored, which gives "0 / 0" and a bar of 1 of 1.
    EXPECT_EQ(tab.count_history,
              (std::vector<std::pair<CacheBar, std::string>>{{CacheBar::thumbnails, "100 / 250"},
                                                             {CacheBar::thumbnails, "200 / 250"},
                                                             {CacheBar::thumbnails, "250 / 250"},
                                                             {CacheBar::metadata, "0 / 0"}}));
    EXPECT_EQ(tab.thumb_bar, (std::pair<double, double>{250, 250}));
    EXPECT_EQ(tab.meta_bar, (std::pair<double, double>{1, 1}));
    EXPECT_EQ(tab.texts().back(), "  No orphan entries found. Cache is clean.");
}

TEST_F(CacheCleanup, QuitAfterTheThumbnailStageDeletesNoRowAndSkipsTheMetadataStage)
{
    const std::string gone = (photos / "gone.jpg").string();
    {
        suite::MetadataCache cache(db());
        // Exactly 100 entries make the count text "100 / 100" appear when the last one has been
        // handled, so the quit flag set there takes effect between the two stages.
        for (int width = 1; width <= 100; ++width) {
            add_thumb(cache, gone, width, 10);
        }
    }
    RecordingTab tab;
    tab.on_count = [&](CacheBar, const std::string& text) {
        if (text == "100 / 100") {
            quit->store(true);
        }
    };
    tagmend::cache_cleanup(run_of(), tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Checking 100 thumbnail entries...", rule(),
                                                      "  Cancelled by user."}));
    // The summary counts deleted files. The 100 rows are still in the database after the quit,
    // still naming a missing photo, so a later cleanup can find them.
    EXPECT_EQ(tab.status, "Cleanup done: 100 thumbnails, 0 metadata entries removed.");
    suite::MetadataCache cache(db());
    EXPECT_EQ(cache.count_thumbs(), 100);
    EXPECT_FALSE(fs::exists(thumb(gone, 1)));
}

TEST_F(CacheCleanup, DeletesOnlyThumbnailFilesInsideTheThumbnailFolder)
{
    const std::string gone = (photos / "gone.jpg").string();
    const fs::path outside = testing_kit::write_file(folder.path() / "precious.jpg", "keep me");
    const fs::path odd_name = testing_kit::write_file(folder.path() / "thumbcache" / "notes.jpg", "keep me too");
    {
        suite::MetadataCache cache(db());
        cache.store_thumb_path(gone, 300, outside.string());
        cache.store_thumb_path(gone, 600, odd_name.string());
        // This path begins inside the thumbnail folder but leaves it through "..", ending at
        // precious.jpg. A plain comparison of path prefixes would accept it.
        cache.store_thumb_path(gone, 1200, (folder.path() / "thumbcache" / ".." / outside.filename()).string());
    }
    RecordingTab tab;
    tagmend::cache_cleanup(run_of(), tab);
    // The removed count is of files, not rows: three rows go, no file does, and the closing line
    // therefore reports no orphans.
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Checking 3 thumbnail entries...", "✓ Removed 0 orphan thumbnails",
                                                      "Checking 0 metadata entries...", rule(),
                                                      "  No orphan entries found. Cache is clean."}));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(odd_name));
    suite::MetadataCache cache(db());
    EXPECT_EQ(cache.count_thumbs(), 0);
}

TEST_F(CacheCleanup, NoUsableThumbnailFolderDeletesNoFileButRowsStillGo)
{
    const std::string gone = (photos / "gone.jpg").string();
    {
        suite::MetadataCache cache(db());
        add_thumb(cache, gone, 300, 10);
    }
    auto run = run_of();
    // Without a folder to check against, no path in a row can be shown to lie inside it, so the
    // file must stay while its row goes.
    run.thumb_dir.reset();
    RecordingTab tab;
    tagmend::cache_cleanup(run, tab);
    EXPECT_EQ(tab.texts()[1], "✓ Removed 0 orphan thumbnails");
    EXPECT_TRUE(fs::exists(thumb(gone, 300)));
    suite::MetadataCache cache(db());
    EXPECT_EQ(cache.count_thumbs(), 0);
}

TEST_F(CacheCleanup, APhotoThatCannotBeExaminedKeepsItsRows)
{
    // Root is not stopped by permission bits, so the photo would stay readable and the case could
    // not arise.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    const auto paths = make_photos(1);
    RecordingTab built;
    tagmend::cache_build(run_of(), built);
    // Closing the parent folder makes looking up the photo fail with a permission error, not with
    // "not found". Treating every failure as a missing photo would drop the rows of photos that
    // still exist.
    fs::permissions(photos, fs::perms::none);
    RecordingTab tab;
    tagmend::cache_cleanup(run_of(), tab);
    // Access is restored before the checks, so the folder can be emptied again when the test ends.
    fs::permissions(photos, fs::perms::owner_all);
    EXPECT_EQ(tab.texts().back(), "  No orphan entries found. Cache is clean.");
    suite::MetadataCache cache(db());
    EXPECT_EQ(cache.count_cached(), 1);
    EXPECT_EQ(cache.count_thumbs(), 2);
}

} // namespace
