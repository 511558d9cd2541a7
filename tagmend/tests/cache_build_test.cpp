// The cache build against the real ExifTool (through a wrapper that counts its runs), libvips and
// a real imagecache.db: texts of a first build and a rebuild, a hand-deleted or cut thumbnail, a photo
// replaced by another picture, quit, the stale-row race, database errors and a missing thumbnail
// folder.
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_refresh.hpp"
#include "tagmend/engine/folder_scan.hpp"
#include "tagmend/tests/cache_action_test.hpp"
#include "testing/cut_jpeg.hpp"
#include "testing/damaged_database.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/full_disk.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/raw_file.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/solid_photos.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using tagmend_testing::RecordingTab;
using tagmend_testing::rule;

// The build's tests share the fixture of the cache actions.
class CacheBuild : public tagmend_testing::CacheActionTest {
protected:
    // Builds the cache of 20 new photos, then damages the file inside its pages, so that it opens
    // and its rows of photos read well (only an index and the thumbnail table are hit); returns
    // the damaged file's bytes.
    std::string build_then_damage_inside()
    {
        // The fixture's run keeps its database in `folder`, so this build leaves a complete cache
        // of 20 metadata rows and 40 thumbnail rows for the damage to land in. The returned bytes
        // let a caller compare the set-aside copy, or put the same damaged file back for another
        // round.
        make_photos(20);
        RecordingTab made;
        tagmend::cache_build(run_of(), made);
        // An `EXPECT`, since the `ASSERT` macros return without a value and cannot stand in a
        // function that returns a string. A failed build here is reported, but the caller still
        // goes on.
        EXPECT_EQ(made.status, "Done: 20 new, 0 cached, 20 total.");
        return testing_kit::write_damaged_database(folder.path() / "imagecache.db", testing_kit::Damage::inside);
    }
};

// Two builds over the same folder, with nothing changed between them. The first must do all the
// work, the second must find it done, and the log, the status line, the counters, the database
// rows and the files on disk are each checked, so that none of them can drift from the others
// unseen.
TEST_F(CacheBuild, FirstBuildReadsAndMakesEverythingAndARebuildStartsNoExiftool)
{
    const auto paths = make_photos(3);
    RecordingTab first;
    tagmend::cache_build(run_of(), first);
    // One read serves all three photos: the build hands photos to ExifTool in slices, and three
    // fit in one. The wrapper appends a line per read, so this number is the baseline for the
    // second build below.
    EXPECT_EQ(exiftool_runs(), 1);
    EXPECT_EQ(first.texts(), (std::vector<std::string>{"Found 3 images.", "Generating 6 thumbnails (3 workers)...",
                                                        "✓ Metadata: 3 new, 0 already cached",
                                                        "✓ Thumbnails: 6 generated", rule(),
                                                        "  3 metadata entries written", "  0 already cached",
                                                        "  3 images total"}));
    EXPECT_EQ(first.lines.front().second, "bold");
    EXPECT_EQ(first.status, "Done: 3 new, 0 cached, 3 total.");
    // The tab keeps every status it was shown, while `status` holds the last one. Progress texts
    // are overwritten as the build goes on, so they have to be looked up in the history.
    EXPECT_NE(std::find(first.statuses.begin(), first.statuses.end(),
                        "Reading metadata... 3 / 3  (3 new, 0 cached)"),
              first.statuses.end());
    EXPECT_NE(std::find(first.statuses.begin(), first.statuses.end(), "Generating thumbnails... 6 / 6  (3 workers)"),
              first.statuses.end());
    EXPECT_EQ(first.meta_count, "3 / 3");
    EXPECT_EQ(first.thumb_count, "6 / 6");
    // The bar takes its value and its maximum separately: three photos at two widths give 6 of 6.
    EXPECT_EQ(first.thumb_bar, (std::pair<double, double>{6, 6}));
    EXPECT_EQ(first.finished, 1);
    {
        // The block closes this connection before the second build opens the same file. The lookup
        // takes the photo's present file stamp along with its path, so a row stored for an earlier
        // state of the photo would not satisfy it.
        suite::MetadataCache cache(folder.path() / "imagecache.db");
        EXPECT_EQ(cache.count_cached(), 3);
        EXPECT_EQ(cache.count_thumbs(), 6);
        const auto meta = cache.get_cached_meta(paths[1], *suite::file_stamp(paths[1]));
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->city, "Lyon");
    }
    for (const auto& path : paths) {
        for (const int width : {300, 600}) {
            const fs::path thumb = folder.path() / "thumbcache" / suite::thumb_cache_key(path, width);
            ASSERT_TRUE(fs::is_regular_file(thumb));
        }
    }

    RecordingTab again;
    tagmend::cache_build(run_of(), again);
    // Still the one read of the first build. The count is cumulative for the whole test, so an
    // unchanged number proves that the second build asked ExifTool for nothing.
    EXPECT_EQ(exiftool_runs(), 1);
    // The line "Generating ..." is absent here because no thumbnail task was made. Comparing the
    // whole list, not single lines, is what catches a line too many.
    EXPECT_EQ(again.texts(), (std::vector<std::string>{"Found 3 images.", "✓ Metadata: 0 new, 3 already cached",
                                                        "✓ All thumbnails already exist", rule(),
                                                        "  0 metadata entries written", "  3 already cached",
                                                        "  3 images total"}));
    EXPECT_EQ(again.status, "Done: 0 new, 3 cached, 3 total.");
}

// Of the four thumbnails of two photos one is removed by hand, while its database row stays. The
// build must therefore look at the files themselves: trusting the row would leave the gap open for
// good.
TEST_F(CacheBuild, MakesAHandDeletedThumbnailAgainAlone)
{
    const auto paths = make_photos(2);
    RecordingTab first;
    tagmend::cache_build(run_of(), first);
    const fs::path gone = folder.path() / "thumbcache" / suite::thumb_cache_key(paths[1], 600);
    const fs::path kept = folder.path() / "thumbcache" / suite::thumb_cache_key(paths[0], 600);
    // The file time serves as the witness that a thumbnail was left alone. It has to be taken
    // before the second build, since a thumbnail made again would have the same name and much the
    // same content.
    const auto kept_time = fs::last_write_time(kept);
    fs::remove(gone);
    RecordingTab again;
    tagmend::cache_build(run_of(), again);
    EXPECT_TRUE(fs::is_regular_file(gone));
    EXPECT_EQ(fs::last_write_time(kept), kept_time);
    EXPECT_NE(std::find(again.texts().begin(), again.texts().end(), "Generating 1 thumbnails (3 workers)..."),
              again.texts().end());
    EXPECT_EQ(again.thumb_count, "1 / 1");
}

TEST_F(CacheBuild, WholeThumbnailFilesWhoseRowsAStoppedBuildNeverWroteGetThemFromTheNextBuild)
{
    const auto paths = make_photos(2);
    RecordingTab first;
    tagmend::cache_build(run_of(), first);
    const fs::path kept = folder.path() / "thumbcache" / suite::thumb_cache_key(paths[1], 300);
    const auto kept_time = fs::last_write_time(kept);
    {
        // A build stopped after making these files and before writing their rows.
        suite::MetadataCache cache(folder.path() / "imagecache.db");
        // Rows are addressed by the normalised path and the width, while the thumbnail's file name
        // is derived from the path as the scan gives it. Both widths of the second photo lose
        // their rows and keep their files, so two of four rows remain.
        cache.delete_thumbs({{suite::normalise_path(paths[1]), 300},
                             {suite::normalise_path(paths[1]), 600}});
        ASSERT_EQ(cache.count_thumbs(), 2);
    }
    RecordingTab again;
    tagmend::cache_build(run_of(), again);
    EXPECT_NE(std::find(again.texts().begin(), again.texts().end(), "✓ All thumbnails already exist"),
              again.texts().end());
    // The unchanged time shows that the missing row was written for the file already there. Making
    // the thumbnail again would also bring the row back, but at the cost of decoding the photo.
    EXPECT_EQ(fs::last_write_time(kept), kept_time);
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    EXPECT_EQ(cache.count_thumbs(), 4);
    // A count of four does not tell whether the right rows came back, so the pairs of photo path
    // and thumbnail path are collected and the one of the kept file is looked up.
    std::set<std::pair<std::string, std::string>> rows;
    for (const suite::ThumbEntry& entry : cache.all_thumb_entries()) {
        rows.emplace(entry.path, entry.thumb_path);
    }
    EXPECT_TRUE(rows.contains({suite::normalise_path(paths[1]), kept.string()}));
}

// Two kinds of damage in one pass: a file that lost part of its picture data but still ends in the
// JPEG end marker, and a file cut at half its length. The first kind is why looking at the last
// two bytes alone is not enough to call a thumbnail whole.
TEST_F(CacheBuild, AThumbnailCutShortIsMadeAgainAloneAlsoWhenItStillEndsInItsEndMarker)
{
    const auto paths = make_photos(3);
    RecordingTab first;
    tagmend::cache_build(run_of(), first);
    const auto thumb = [&](std::size_t i, int width) {
        return folder.path() / "thumbcache" / suite::thumb_cache_key(paths[i], width);
    };
    const fs::path marked = thumb(1, 600);
    const fs::path cut = thumb(2, 300);
    const std::string cut_marked = testing_kit::cut_scan_keeping_end_marker(testing_kit::read_file(marked));
    // FF D9 is the JPEG end-of-image marker. If the helper dropped it, this file would be the same
    // case as the plain cut below and the harder one would go untested.
    ASSERT_TRUE(cut_marked.ends_with("\xFF\xD9"));
    testing_kit::write_file(marked, cut_marked);
    const std::string whole = testing_kit::read_file(cut);
    testing_kit::write_file(cut, whole.substr(0, whole.size() / 2));
    // Taken from a photo whose thumbnails were not touched. Together with the count of 2 / 2, out
    // of six thumbnails in all, it shows that the repair reaches the two damaged files and no
    // further.
    const auto kept_time = fs::last_write_time(thumb(0, 600));

    RecordingTab again;
    tagmend::cache_build(run_of(), again);
    EXPECT_NE(std::find(again.texts().begin(), again.texts().end(), "Generating 2 thumbnails (3 workers)..."),
              again.texts().end());
    EXPECT_EQ(again.thumb_count, "2 / 2");
    for (const auto& file : {marked, cut}) {
        const std::string remade = testing_kit::read_file(file);
        EXPECT_TRUE(testing_kit::decodes_whole(remade)) << file;
    }
    EXPECT_EQ(fs::last_write_time(thumb(0, 600)), kept_time) << "a whole thumbnail stays as it was";
}

// The path, and with it the row's key, stays the same when a photo is overwritten, so a whole
// thumbnail file is not proof that it shows the present picture. The build and the refresh must
// each notice the change, hence the same steps for both.
TEST_F(CacheBuild, APhotoReplacedByAnotherPictureGetsNewThumbnailsFromTheBuildAndTheRefresh)
{
    using Action = void (*)(const tagmend::CacheRun&, tagmend::CacheTabView&);
    const std::pair<const char*, Action> actions[] = {{"build", tagmend::cache_build},
                                                      {"refresh", tagmend::cache_refresh}};
    for (const auto& [name, action] : actions) {
        // Each action starts with new photos and no database. The thumbnail folder is not emptied,
        // so the second round's first build meets the files that the first round left there.
        fs::remove_all(photos);
        fs::create_directories(photos);
        fs::remove(folder.path() / "imagecache.db");
        const auto paths = make_photos(2);
        RecordingTab first;
        tagmend::cache_build(run_of(), first);
        const auto thumb = [&](std::size_t i, int width) {
            return folder.path() / "thumbcache" / suite::thumb_cache_key(paths[i], width);
        };
        const auto kept_time = fs::last_write_time(thumb(1, 300));

        // An editor saves another picture over the first photo: a new file with a new time.
        testing_kit::write_solid_jpeg(paths[0], 640, 480, {0, 0, 255});
        // The photo was made moments ago, so the overwritten file could carry nearly the same
        // time. Ten seconds more make the change plain, whatever the resolution of the file
        // system's clock.
        fs::last_write_time(paths[0], fs::last_write_time(paths[0]) + std::chrono::seconds(10));
        RecordingTab again;
        action(run_of(), again);
        EXPECT_EQ(again.finished, 1) << name;
        for (const int width : {300, 600}) {
            // The new picture is pure blue, and JPEG coding moves the values a little. The wide
            // limits, blue above 200 and red below 40, allow for that and still tell it from the
            // first picture.
            const testing_kit::Rgb colour = testing_kit::average_colour(thumb(0, width));
            EXPECT_GT(colour[2], 200) << name << " " << width;
            EXPECT_LT(colour[0], 40) << name << " " << width;
        }
        // The second photo was not replaced, so its thumbnail must keep its time: the action
        // renews the thumbnails of the changed photo, not those of the whole folder.
        EXPECT_EQ(fs::last_write_time(thumb(1, 300)), kept_time) << name;
    }
}

TEST_F(CacheBuild, QuitInEachPhaseStopsThereAndSaysCancelled)
{
    make_photos(60);
    struct Case {
        const char* status_prefix;  // quit when a status starting so is shown
        std::vector<std::string> log;
        std::string done;
    };
    // The order of the cases matters, for they share one database. The first stores nothing. The
    // second stops after a slice of 50, and those rows stay. The third therefore finds 50 cached,
    // reads the other 10 and goes on to 60 x 2 = 120 thumbnails before it stops.
    const Case cases[] = {
        {"Scanning", {"Found 60 images.", rule(), "  Cancelled by user."}, "Done: 0 new, 0 cached, 60 total."},
        {"Reading metadata... 50 /", {"Found 60 images.", rule(), "  Cancelled by user."},
         "Done: 50 new, 0 cached, 60 total."},
        {"Generating thumbnails... 20 /",
         {"Found 60 images.", "Generating 120 thumbnails (1 workers)...", "✓ Metadata: 10 new, 50 already cached",
          rule(), "  Cancelled by user."},
         "Done: 10 new, 50 cached, 60 total."},
    };
    for (const auto& c : cases) {
        // The flag is shared by every run the fixture makes, because `run_of` copies the pointer
        // and not the value. Left set by the case before, it would cancel this one at its start.
        quit->store(false);
        RecordingTab tab;
        // Quitting from inside the status callback ties the stop to a known point of the build. A
        // timer in another thread would make the expected counts a matter of luck.
        tab.on_status = [&](const std::string& text) {
            if (text.rfind(c.status_prefix, 0) == 0) {
                quit->store(true);
            }
        };
        auto run = run_of();
        // A single worker keeps the thumbnail phase from running far past the status that triggers
        // the quit. It is also why the expected log says "(1 workers)".
        run.workers = 1;
        tagmend::cache_build(run, tab);
        EXPECT_EQ(tab.texts(), c.log) << c.status_prefix;
        EXPECT_EQ(tab.status, c.done);
        // A cancelled build still has to report its end, and exactly once, just as a completed one
        // does.
        EXPECT_EQ(tab.finished, 1);
    }
    EXPECT_EQ(fs::exists(folder.path() / "thumbcache" / suite::thumb_cache_key((photos / "p59.jpg").string(), 600)),
              false);
}

// A quit in the thumbnail phase must lose nothing that was finished. The first build is stopped at
// 20 of 60 thumbnails, then a second one runs to the end and may do just the remainder.
TEST_F(CacheBuild, ABuildStoppedInTheThumbnailPhaseResumesWhereItWasOnTheNextStart)
{
    const auto paths = make_photos(30);
    auto run = run_of();
    run.workers = 2;
    RecordingTab stopped;
    stopped.on_status = [&](const std::string& text) {
        if (text.rfind("Generating thumbnails... 20 /", 0) == 0) {
            quit->store(true);
        }
    };
    tagmend::cache_build(run, stopped);
    // The metadata phase was over before the quit, so all 30 rows are stored. From here on no
    // photo needs ExifTool, which the comparison with `runs` checks after the second build.
    ASSERT_EQ(stopped.status, "Done: 30 new, 0 cached, 30 total.");
    const int runs = exiftool_runs();
    // How many thumbnails exist after the stop is not fixed: the two workers may finish what they
    // had in hand when the flag was set. The folder is read instead, and its files and their times
    // are the reference for everything that follows.
    std::map<fs::path, fs::file_time_type> made;
    for (const auto& entry : fs::directory_iterator(folder.path() / "thumbcache")) {
        made[entry.path()] = entry.last_write_time();
    }
    ASSERT_GE(made.size(), 20U);
    ASSERT_LT(made.size(), 60U);
    {
        suite::MetadataCache cache(folder.path() / "imagecache.db");
        EXPECT_EQ(cache.count_cached(), 30);
        // Every finished file has its row, even in a stopped build. A difference would mean files
        // that the cache does not know of, or rows that point to nothing.
        EXPECT_EQ(cache.count_thumbs(), static_cast<std::int64_t>(made.size()));
    }

    quit->store(false);
    RecordingTab resumed;
    tagmend::cache_build(run, resumed);
    EXPECT_EQ(exiftool_runs(), runs);
    // The amount of work left is derived from the files found after the stop. With 22 of them, for
    // example, the resumed build must announce and report 60 - 22 = 38 thumbnails.
    EXPECT_EQ(resumed.texts(),
              (std::vector<std::string>{"Found 30 images.",
                                        "Generating " + std::to_string(60 - made.size()) + " thumbnails (2 workers)...",
                                        "✓ Metadata: 0 new, 30 already cached",
                                        "✓ Thumbnails: " + std::to_string(60 - made.size()) + " generated", rule(),
                                        "  0 metadata entries written", "  30 already cached", "  30 images total"}));
    EXPECT_EQ(resumed.status, "Done: 0 new, 30 cached, 30 total.");
    for (const auto& [file, time] : made) {
        // Equal totals alone would also come out if finished thumbnails were made again, so the
        // time of each file from the stopped build is compared.
        EXPECT_EQ(fs::last_write_time(file), time) << file;
    }
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    EXPECT_EQ(cache.count_thumbs(), 60);
    for (const auto& path : paths) {
        for (const int width : {300, 600}) {
            EXPECT_TRUE(fs::is_regular_file(folder.path() / "thumbcache" / suite::thumb_cache_key(path, width)));
        }
    }
}

TEST_F(CacheBuild, APhotoRewrittenDuringItsReadIsReadAgainNextTime)
{
    // Another program writes the photo after the build read it and before the build stored its
    // row: Tagmend's syncs give the photo a new file time, Ortelo and the photo browser keep it
    // (Ortelo's drop of the row then came before the build stored it).
    for (const bool keeps_time : {false, true}) {
        SCOPED_TRACE(keeps_time ? "the writer keeps the file time" : "the writer sets a new file time");
        // Without the database of the round before, the photo is uncached again and the build has
        // to read it, which is what sets off the wrapper's write.
        fs::remove(folder.path() / "imagecache.db");
        const auto paths = make_photos(1);
        // Whole seconds: ExifTool keeps a file time to the second.
        const auto old_time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(paths[0]) -
                                                                       std::chrono::hours(24 * 400));
        // More than a year back, so that a write which does not keep the time moves the stamp
        // clearly to the present, and one which does keep it can be checked for equality.
        fs::last_write_time(paths[0], old_time);
        // The wrapper looks for this file after ExifTool has answered and before the build can see
        // the end of the answer. The build thus holds the city "Lyon" while the photo on disk
        // already says "Later".
        testing_kit::write_file(folder.path() / "race", paths[0]);
        if (keeps_time) {
            testing_kit::write_file(folder.path() / "race-keeps-time", "");
        }
        RecordingTab first;
        tagmend::cache_build(run_of(), first);
        // Both switches must go before the refresh: with "race" still there, the refresh's own
        // read would be overtaken in the same way. In the round that never made the second file,
        // `fs::remove` simply returns false.
        fs::remove(folder.path() / "race");
        fs::remove(folder.path() / "race-keeps-time");
        EXPECT_EQ(testing_kit::read_tag(paths[0], "IPTC:City"), "Later");
        if (keeps_time) {
            EXPECT_EQ(fs::last_write_time(paths[0]), old_time);
        }
        {
            suite::MetadataCache cache(folder.path() / "imagecache.db");
            // The values read are already out of date, so the cache must not offer them for the
            // photo as it stands now. A row accepted here would show "Lyon" for as long as the
            // photo is not touched again.
            EXPECT_FALSE(cache.get_cached_meta(paths[0], *suite::file_stamp(paths[0])));
        }
        RecordingTab refresh;
        tagmend::cache_refresh(run_of(), refresh);
        ASSERT_FALSE(refresh.texts().empty());
        EXPECT_EQ(refresh.texts().front(), "Found 1 stale / uncached images out of 1.");
        suite::MetadataCache cache(folder.path() / "imagecache.db");
        const auto meta = cache.get_cached_meta(paths[0], *suite::file_stamp(paths[0]));
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->city, "Later");
    }
}

TEST_F(CacheBuild, ADamagedCacheFileIsSetAsideAndTheBuildMakesANewOne)
{
    make_photos(2);
    const fs::path db_file = folder.path() / "imagecache.db";
    // Three ways a file can be unusable from the moment it is opened. The photos and their
    // thumbnails stay from round to round, but each round's metadata goes into a new database,
    // which is why every round reports two new entries.
    for (const auto damage : {testing_kit::Damage::garbage, testing_kit::Damage::malformed,
                              testing_kit::Damage::wrong_schema}) {
        const std::string name = testing_kit::damage_name(damage);
        const std::string bytes = testing_kit::write_damaged_database(db_file, damage);
        RecordingTab tab;
        tagmend::cache_build(run_of(), tab);
        ASSERT_GE(tab.lines.size(), 2U) << name;
        const auto& [notice, tag] = tab.lines[1];
        EXPECT_EQ(tag, "warn") << name;
        EXPECT_EQ(notice.rfind("The metadata cache \"" + db_file.string() + "\" was damaged and could not be used. "
                               "It was kept as \"" + db_file.string() + ".damaged-", 0),
                  0U)
            << notice;
        // The set-aside name ends in a part that the test cannot foretell, so it is cut out of the
        // notice. The text `kept as "` is 9 characters long, which puts `from` at the first
        // character of the path, and the next quote ends it.
        const std::size_t from = notice.find("kept as \"") + 9;
        const std::string kept = notice.substr(from, notice.find('"', from) - from);
        // Equal bytes show that the damaged file was moved aside as it was, not repaired,
        // shortened or written to on the way.
        EXPECT_EQ(testing_kit::read_file(kept), bytes) << name;
        EXPECT_EQ(tab.status, "Done: 2 new, 0 cached, 2 total.") << name;
        suite::MetadataCache cache(db_file);
        EXPECT_EQ(cache.count_cached(), 2) << name;
    }
}

// This damage does not show when the file is opened, so the build is well under way when it meets
// it. It must then drop what it counted, start again over a new file and report the second pass
// alone.
TEST_F(CacheBuild, ACacheDamagedInsideItsPagesIsSetAsideByTheNextBuildWhichEndsWithTrueCounts)
{
    const std::string bytes = build_then_damage_inside();
    const fs::path db_file = folder.path() / "imagecache.db";
    const std::string told = "The metadata cache \"" + db_file.string() + "\" was damaged and could not be used. " +
                             "It was kept as \"" + db_file.string() + ".damaged-";
    const auto notices = [&told](const RecordingTab& tab) {
        std::vector<std::pair<std::string, std::string>> found;
        std::copy_if(tab.lines.begin(), tab.lines.end(), std::back_inserter(found),
                     [&told](const auto& line) { return line.first.starts_with(told); });
        return found;
    };

    RecordingTab first;
    tagmend::cache_build(run_of(), first);
    const auto said = notices(first);
    // One notice, although the build makes two passes: the second works on the new file and has
    // nothing to complain of.
    ASSERT_EQ(said.size(), 1U) << ::testing::PrintToString(first.texts());
    EXPECT_EQ(said[0].second, "warn");
    const std::size_t from = said[0].first.find("kept as \"") + 9;
    const std::string kept = said[0].first.substr(from, said[0].first.find('"', from) - from);
    EXPECT_EQ(testing_kit::read_file(kept), bytes);
    // The damage is found in the thumbnail phase, once the metadata phase has counted every row of
    // the damaged file as cached: only the pass over the new file is told, and it counts every row
    // there as new, for this build wrote them all.
    EXPECT_NE(std::find(first.statuses.begin(), first.statuses.end(), "Reading metadata... 20 / 20  (0 new, 20 cached)"),
              first.statuses.end());
    // "Generating ..." is missing because the 40 thumbnail files of the earlier build are still
    // whole. The second pass writes their rows into the new database without decoding a photo.
    EXPECT_EQ(first.texts(), (std::vector<std::string>{"Found 20 images.", said[0].first,
                                                        "  Starting again over the new cache file.",
                                                        "✓ Metadata: 20 new, 0 already cached",
                                                        "✓ All thumbnails already exist", rule(),
                                                        "  20 metadata entries written", "  0 already cached",
                                                        "  20 images total"}));
    EXPECT_EQ(first.status, "Done: 20 new, 0 cached, 20 total.");
    {
        // Opened with SQLite directly and read-only, so that the check sees the file as the build
        // left it and does not pass through the cache's own handling of damaged files.
        SQLite::Database made_anew{db_file.string(), SQLite::OPEN_READONLY};
        EXPECT_EQ(made_anew.execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_EQ(made_anew.execAndGet("SELECT COUNT(*) FROM image_meta").getInt(), 20);
        EXPECT_EQ(made_anew.execAndGet("SELECT COUNT(*) FROM thumb_meta").getInt(), 40);
    }

    RecordingTab second;
    tagmend::cache_build(run_of(), second);
    // The second build is the proof that the recovery lasts: no notice, every row found, and still
    // a single set-aside file in the folder.
    EXPECT_TRUE(notices(second).empty()) << ::testing::PrintToString(second.texts());
    EXPECT_EQ(second.status, "Done: 0 new, 20 cached, 20 total.");
    int set_aside = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        set_aside += entry.path().filename().string().starts_with("imagecache.db.damaged-") ? 1 : 0;
    }
    EXPECT_EQ(set_aside, 1);
}

// A refresh differs from a build in that it writes rows for stale photos alone. When it changes to
// a new file halfway, the totals have to join both passes, and no photo may be counted twice or
// left out.
TEST_F(CacheBuild, ARefreshThatFindsTheCacheDamagedInsideRunsAgainOverTheNewFileAndCountsWhatItHolds)
{
    const std::string bytes = build_then_damage_inside();
    const fs::path db_file = folder.path() / "imagecache.db";
    const std::string told = "The metadata cache \"" + db_file.string() + "\" was damaged and could not be used.";
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(photos)) {
        images.push_back(entry.path());
    }
    // A directory is listed in no particular order. Sorting makes the stale photos, the first ones
    // of the list, the same in every run.
    std::sort(images.begin(), images.end());
    ASSERT_EQ(images.size(), 20U);
    // The stale photos' rows are written in the first pass and meet the damage on the way: their
    // rows go into the new file, which the second pass finds fresh; the other photos' rows are
    // gone with the damaged file, and the second pass reads them. Every photo stale: the first
    // pass wrote them all and the second finds nothing to do.
    struct Case {
        std::size_t stale;
        std::vector<std::string> after_notice;  // the log after the notice
    };
    // With 5 stale photos the first pass announces 5 x 2 = 10 thumbnails, and its rows go into the
    // new file. The second pass then finds the other 15 missing and makes 30, and 5 + 15 gives the
    // 20 refreshed. With 20 stale photos nothing is left for the second pass, so no second "Found
    // ..." line appears.
    const Case cases[] = {
        {5,
         {"Regenerating 10 thumbnails...", "  Starting again over the new cache file.",
          "Found 15 stale / uncached images out of 20.", "Regenerating 30 thumbnails...",
          "✓ Metadata refreshed for 20 images", "✓ Thumbnails regenerated for 20 images", rule(),
          "  20 images refreshed", "  20 images total"}},
        {20,
         {"Regenerating 40 thumbnails...", "  Starting again over the new cache file.",
          "✓ Metadata refreshed for 20 images", "✓ Thumbnails regenerated for 20 images", rule(),
          "  20 images refreshed", "  20 images total"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stale);
        if (!first) {
            // The same damaged file again, its photos as the build left them.
            fs::remove(db_file);
            testing_kit::write_file(db_file, bytes);
            for (const auto& image : images) {
                fs::last_write_time(image, fs::last_write_time(image) - std::chrono::hours{1});
            }
        }
        first = false;
        for (std::size_t i = 0; i < c.stale; ++i) {
            fs::last_write_time(images[i], fs::last_write_time(images[i]) + std::chrono::hours{1});
        }

        RecordingTab refresh;
        tagmend::cache_refresh(run_of(), refresh);
        const auto texts = refresh.texts();
        // The notice contains a name that changes from run to run. Splitting the log at it allows
        // exact comparison of the lines on either side.
        const auto notice = std::find_if(texts.begin(), texts.end(),
                                         [&told](const std::string& line) { return line.starts_with(told); });
        ASSERT_NE(notice, texts.end()) << ::testing::PrintToString(texts);
        EXPECT_EQ(std::vector<std::string>(texts.begin(), notice),
                  (std::vector<std::string>{"Found " + std::to_string(c.stale) + " stale / uncached images out of 20."}));
        EXPECT_EQ(std::vector<std::string>(notice + 1, texts.end()), c.after_notice);
        EXPECT_EQ(refresh.status, "Done: 20 refreshed out of 20 images.");
        {
            SQLite::Database made_anew{db_file.string(), SQLite::OPEN_READONLY};
            EXPECT_EQ(made_anew.execAndGet("PRAGMA integrity_check").getString(), "ok");
            EXPECT_EQ(made_anew.execAndGet("SELECT COUNT(*) FROM image_meta").getInt(), 20);
        }
        int set_aside = 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            // SQLite may keep a write-ahead log and a shared-memory file beside a database, and
            // these can be set aside under the same prefix. Just the database itself is counted
            // and compared.
            if (name.starts_with("imagecache.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
                ++set_aside;
                EXPECT_EQ(testing_kit::read_file(entry.path()), bytes);
                // Removed so that the next round counts from zero again.
                fs::remove(entry.path());
            }
        }
        EXPECT_EQ(set_aside, 1);
        RecordingTab after;
        tagmend::cache_refresh(run_of(), after);
        // A further refresh has nothing to do, so the rows from both passes carry stamps that
        // match the photos as they are now.
        EXPECT_EQ(after.status, "All metadata up to date.");
    }
}

// One fresh start is allowed per action. If the new file is damaged as well, starting again could
// go on for ever, so the action must end as failed.
TEST_F(CacheBuild, ACacheFoundDamagedAgainAfterItWasMadeAnewEndsTheActionAsFailed)
{
    const std::string bytes = build_then_damage_inside();
    const fs::path db_file = folder.path() / "imagecache.db";
    using Action = void (*)(const tagmend::CacheRun&, tagmend::CacheTabView&);
    struct Case {
        Action action;
        std::string failed;  // the title of the failed end
        int stale;           // photos changed before the action, so that its second pass writes rows
    };
    // The build writes a row for every photo into the new file and meets the damage without help.
    // The refresh writes for stale photos, so five are given a later time first.
    const Case cases[] = {{tagmend::cache_build, "Build failed", 0}, {tagmend::cache_refresh, "Refresh failed", 5}};
    bool first = true;
    for (const auto& [action, failed, stale] : cases) {
        SCOPED_TRACE(failed);
        if (!first) {
            fs::remove(db_file);
            testing_kit::write_file(db_file, bytes);
        }
        first = false;
        for (int i = 0; i < stale; ++i) {
            const fs::path photo = photos / ("p" + std::to_string(i) + ".jpg");
            fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::hours{1});
        }
        RecordingTab tab;
        // The new file is damaged as the first was, between the passes.
        tab.on_log = [&](const std::string& text) {
            if (text == "  Starting again over the new cache file.") {
                testing_kit::write_damaged_database(db_file, testing_kit::Damage::inside);
            }
        };
        action(run_of(), tab);
        const std::string error =
            "the metadata cache \"" + db_file.string() + "\" was found damaged again after it was made anew";
        EXPECT_EQ(tab.status, failed + ": " + error);
        const auto texts = tab.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Error: " + error), texts.end())
            << ::testing::PrintToString(texts);
        // No counts: they would tell of a file set aside in its turn.
        ASSERT_GE(texts.size(), 2U);
        // The failure follows directly on the rule, where other failed builds still list their
        // counts. The loop below checks in addition that no success line was logged before the
        // failure was known.
        EXPECT_EQ(texts[texts.size() - 2], rule());
        EXPECT_EQ(texts.back(), "  " + failed + ".");
        for (const auto& text : texts) {
            EXPECT_FALSE(text.starts_with("✓")) << text;
        }
    }
}

TEST_F(CacheBuild, ACacheLockedPastTheBusyTimeOutFailsTheBuildAndSaysSo)
{
    make_photos(2);
    const fs::path db_file = folder.path() / "imagecache.db";
    { suite::MetadataCache create(db_file); }
    RecordingTab tab;
    {
        // The hold lasts exactly as long as this block, so the lock covers the whole build and is
        // gone before the checks. The cache was created beforehand, for there must be a file to
        // hold.
        testing_kit::DatabaseHold other{db_file};
        tagmend::cache_build(run_of(), tab);
    }
    const std::string error = "The file \"" + db_file.string() +
                              "\" is locked by another program that is using it.";
    // The scan needs no database, so its line still comes first. The counts stay at zero and the
    // failure is added after them.
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 2 images.", "Error: " + error, rule(),
                                                      "  0 metadata entries written", "  0 already cached",
                                                      "  2 images total", "  Build failed."}));
    EXPECT_EQ(tab.lines.back().second, "err");
    EXPECT_EQ(tab.status, "Build failed: " + error);
    EXPECT_EQ(tab.finished, 1);
    EXPECT_TRUE(fs::is_empty(folder.path() / "thumbcache"));
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        // Being locked and being damaged both make the database unusable for the build, but a
        // locked file is in good order and belongs to a running program. Moving it away would cost
        // the user a working cache.
        EXPECT_EQ(entry.path().string().find(".damaged-"), std::string::npos) << "a locked file is never set aside";
    }
}

TEST_F(CacheBuild, AFullDiskFailsTheBuildAndSaysSo)
{
    make_photos(2);
    // SQLite's layer refusing every write; a really full data folder, with no cache yet, with one
    // whose shared-memory index cannot be made (SQLite says only "disk I/O error"), and with one
    // another program has open, which the build opens and reads and then cannot write.
    enum class Full { sqlite_layer, new_cache, existing_cache, cache_in_use };
    // The case that needs no file system of its own comes first, so it runs even where the others
    // cannot be set up and the test is skipped.
    for (const Full full : {Full::sqlite_layer, Full::new_cache, Full::existing_cache, Full::cache_in_use}) {
        SCOPED_TRACE(static_cast<int>(full));
        const fs::path data = folder.path() / ("data-" + std::to_string(static_cast<int>(full)));
        fs::create_directories(data);
        auto run = run_of();
        run.db_file = data / "imagecache.db";
        RecordingTab tab;
        if (full == Full::sqlite_layer) {
            testing_kit::FullDisk disk{data};
            tagmend::cache_build(run, tab);
        } else {
            testing_kit::FullFilesystem disk{data};
            if (!disk.available()) {
                GTEST_SKIP() << disk.failure();
            }
            // Declared after `disk` and therefore destroyed before it: the second connection is
            // closed while the file system that holds its file is still there.
            std::optional<suite::MetadataCache> other;
            if (full == Full::existing_cache) {
                // Closed at once, so that the file exists but nobody has it open when the space
                // runs out. In the last case the connection stays open and has read from the file.
                suite::MetadataCache{run.db_file}.close();
            } else if (full == Full::cache_in_use) {
                other.emplace(run.db_file);
                (void)other->count_cached();
            }
            // Filled only now, since the steps above need room to create the database.
            disk.fill();
            tagmend::cache_build(run, tab);
        }
        ASSERT_GE(tab.lines.size(), 2U);
        // Tested as a beginning, because the reason given after "is full" depends on the operation
        // that failed.
        EXPECT_EQ(tab.lines[1].first.rfind("Error: The disk that holds \"" + run.db_file.string() + "\" is full", 0), 0U)
            << tab.lines[1].first;
        EXPECT_EQ(tab.status.rfind("Build failed: The disk that holds \"" + run.db_file.string() + "\" is full", 0),
                  0U)
            << tab.status;
    }
}

TEST_F(CacheBuild, AReadOnlyDataFolderFailsTheBuildAndSaysTheFolderIsReadOnly)
{
    make_photos(2);
    const fs::path data = folder.path() / "data";
    fs::create_directories(data);
    auto run = run_of();
    run.db_file = data / "imagecache.db";
    // The text stops at the opening bracket: what follows is the reason in the system's words,
    // which is left open.
    const std::string said = "The folder is read-only, so the file \"" + run.db_file.string() +
                             "\" cannot be written: " + data.string() + " (";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing cache" : "no cache yet");
        if (existing) {
            suite::MetadataCache create(run.db_file);
        }
        // Read before the folder is locked, as the reference for the comparison below. In the
        // round without a cache there is nothing to read.
        const std::string bytes = existing ? testing_kit::read_file(run.db_file) : std::string{};
        RecordingTab tab;
        {
            // The folder can be written again when this block ends, so the next round is able to
            // create its database there.
            const testing_kit::ReadOnlyFolder read_only{data};
            ASSERT_TRUE(read_only.available()) << read_only.failure();
            tagmend::cache_build(run, tab);
        }
        ASSERT_GE(tab.lines.size(), 2U);
        EXPECT_EQ(tab.lines[1].first.rfind("Error: " + said, 0), 0U) << tab.lines[1].first;
        EXPECT_EQ(tab.lines[1].second, "err");
        EXPECT_EQ(tab.lines.back(), (std::pair<std::string, std::string>{"  Build failed.", "err"}));
        EXPECT_EQ(tab.status.rfind("Build failed: " + said, 0), 0U) << tab.status;
        // The failed build neither created a file where there was none nor removed the one that
        // was there.
        EXPECT_EQ(fs::exists(run.db_file), existing);
        if (existing) {
            EXPECT_EQ(testing_kit::read_file(run.db_file), bytes);
        }
        EXPECT_TRUE(fs::is_empty(folder.path() / "thumbcache"));
    }
}

TEST_F(CacheBuild, NoUsableThumbnailFolderSaysSoOnceAndMakesNoTask)
{
    make_photos(1);
    auto run = run_of();
    // The optional folder is emptied, which stands for no folder at all. The metadata phase does
    // not need it and still stores its row. The missing folder then fails the build, but the
    // counts of what was stored are reported all the same.
    run.thumb_dir.reset();
    RecordingTab tab;
    tagmend::cache_build(run, tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 1 images.", "✓ Metadata: 1 new, 0 already cached",
                                                      "Error: no usable thumbnail folder", rule(),
                                                      "  1 metadata entries written", "  0 already cached",
                                                      "  1 images total", "  Build failed."}));
    EXPECT_EQ(tab.status, "Build failed: no usable thumbnail folder");
}

TEST_F(CacheBuild, ADamagedPhotoIsCountedButMakesNoThumbnail)
{
    make_photos(1);
    testing_kit::write_file(photos / "damaged.jpg", "not a photo at all");
    RecordingTab tab;
    tagmend::cache_build(run_of(), tab);
    const auto texts = tab.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "✓ Thumbnails: 2 generated"), texts.end());
    EXPECT_NE(std::find(tab.lines.begin(), tab.lines.end(),
                        std::pair<std::string, std::string>{
                            "2 thumbnails could not be made (unreadable or unsupported images)", "warn"}),
              tab.lines.end());
    // The counter tells of tasks dealt with, not of files made: two photos at two widths give four
    // tasks, and the two of the damaged photo count although they yield nothing. Otherwise the bar
    // would never reach its end.
    EXPECT_EQ(tab.thumb_count, "4 / 4");
}

// Two causes of a missing thumbnail that need different messages: a photo that cannot be decoded
// will fail next time too, a full disk will not. Each case mixes both, with three good photos and
// one damaged one, hence 6 thumbnails lost to the disk and 2 to the photo.
TEST_F(CacheBuild, ThumbnailsLeftUnwrittenOrUnrecordedOnAFullDiskAreToldApartFromBadPhotosAndMadeOnceThereIsRoom)
{
    const auto paths = make_photos(3);
    testing_kit::write_file(photos / "damaged.jpg", "not a photo at all");
    using Action = void (*)(const tagmend::CacheRun&, tagmend::CacheTabView&);
    // Which folders the small disk holds.
    enum class OnDisk {
        thumbnails,  // the thumbnail folder: no file can be written
        both,        // the thumbnail folder and imagecache.db
        cache,       // imagecache.db alone: the files are written, their rows cannot be
    };
    struct Case {
        const char* name;
        Action action;
        bool worker_processes;  // the thumbnails made by the worker program, not in this process
        OnDisk on_disk;
        // Where the database is on the small disk too, filling it at once would fail the metadata
        // phase and no thumbnail would be tried. Waiting for the last status of that phase lets
        // all four rows be stored first.
        const char* fill_at;    // the disk fills once the status starts so, every metadata row stored; "": at once
        const char* made_line;  // the action's line of thumbnails made
    };
    const Case cases[] = {
        {"build, in this process", tagmend::cache_build, false, OnDisk::thumbnails, "", "✓ Thumbnails: 0 generated"},
        {"build, worker processes", tagmend::cache_build, true, OnDisk::thumbnails, "", "✓ Thumbnails: 0 generated"},
        {"refresh", tagmend::cache_refresh, false, OnDisk::thumbnails, "", "✓ Thumbnails regenerated for 0 images"},
        {"build, the whole data folder", tagmend::cache_build, true, OnDisk::both, "Reading metadata... 4 / 4",
         "✓ Thumbnails: 0 generated"},
        {"build, rows in this process", tagmend::cache_build, false, OnDisk::cache, "Reading metadata... 4 / 4",
         "✓ Thumbnails: 0 generated"},
        {"build, rows of worker processes", tagmend::cache_build, true, OnDisk::cache, "Reading metadata... 4 / 4",
         "✓ Thumbnails: 0 generated"},
        {"refresh, rows", tagmend::cache_refresh, false, OnDisk::cache, "Refreshing metadata... 4 / 4",
         "✓ Thumbnails regenerated for 0 images"},
    };
    int mounted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered by case, so that no case meets the files or the database of another. `small`
        // becomes the limited file system, and `large` stays on the ordinary disk.
        const fs::path small = folder.path() / ("small-" + std::to_string(mounted));
        const fs::path large = folder.path() / ("large-" + std::to_string(mounted++));
        fs::create_directories(small);
        fs::create_directories(large);
        testing_kit::FullFilesystem disk{small};
        if (!disk.available()) {
            GTEST_SKIP() << disk.failure();
        }
        auto run = run_of();
        // The folder and the database are placed independently. For `cache` the thumbnail folder
        // goes to the large disk and the database to the small one, for `thumbnails` the other way
        // round, and for `both` the two share the small one.
        run.thumb_dir = (c.on_disk == OnDisk::cache ? large : small) / "thumbcache";
        fs::create_directories(*run.thumb_dir);
        run.db_file = (c.on_disk == OnDisk::thumbnails ? large : small) / "imagecache.db";
        if (!c.worker_processes) {
            // An empty program path makes the run produce its thumbnails in this process, so both
            // ways of making them have to report a full disk alike.
            run.thumbnailer.clear();
        }
        RecordingTab tab;
        if (*c.fill_at != '\0') {
            tab.on_status = [&](const std::string& text) {
                if (text.starts_with(c.fill_at)) {
                    disk.fill();
                }
            };
        } else {
            disk.fill();
        }
        c.action(run, tab);
        // A file that cannot be written names the thumbnail folder. A file that was written but
        // could not be recorded names the database instead, with SQLite's own words in brackets.
        const std::string not_kept =
            c.on_disk == OnDisk::cache
                ? "6 thumbnails could not be recorded in the cache: The disk that holds \"" + run.db_file.string() +
                      "\" is full (database or disk is full)."
                : "6 thumbnails could not be written: the disk that holds \"" + run.thumb_dir->string() + "\" is full.";
        const auto said = [&](const std::string& text, const std::string& tag) {
            return std::find(tab.lines.begin(), tab.lines.end(), std::pair{text, tag}) != tab.lines.end();
        };
        EXPECT_TRUE(said(c.made_line, "ok")) << ::testing::PrintToString(tab.texts());
        EXPECT_TRUE(said("2 thumbnails could not be made (unreadable or unsupported images)", "warn"));
        EXPECT_TRUE(said(not_kept, "err")) << ::testing::PrintToString(tab.texts());
        // Lost thumbnails do not fail the action: the metadata is stored, so the status says
        // "Done" and adds the number that is missing.
        EXPECT_EQ(tab.status.rfind("Done: ", 0), 0U) << tab.status;
        EXPECT_TRUE(tab.status.ends_with(" 6 thumbnails not written (the disk is full).")) << tab.status;
        EXPECT_EQ(tab.finished, 1);

        // Once there is room, no thumbnail file is there that no row lists, and the next build
        // makes them all, and its end reads clean.
        disk.make_room();
        {
            suite::MetadataCache cache(run.db_file);
            // A thumbnail whose row could not be stored must not stay behind, as nothing in the
            // database would lead to it. Each file still in the folder therefore has to appear
            // among the rows.
            std::set<std::string> listed;
            for (const suite::ThumbEntry& entry : cache.all_thumb_entries()) {
                listed.insert(entry.thumb_path);
            }
            for (const auto& entry : fs::directory_iterator(*run.thumb_dir)) {
                EXPECT_TRUE(listed.contains(entry.path().string())) << entry.path() << " has no row";
            }
        }
        RecordingTab again;
        tagmend::cache_build(run, again);
        const auto texts_again = again.texts();
        // Six from the three good photos. The damaged one is tried again and fails again, which
        // has nothing to do with the disk, so the texts about writing and recording must be gone.
        EXPECT_NE(std::find(texts_again.begin(), texts_again.end(), "✓ Thumbnails: 6 generated"), texts_again.end());
        for (const auto& text : texts_again) {
            EXPECT_EQ(text.find("could not be written"), std::string::npos) << text;
            EXPECT_EQ(text.find("could not be recorded"), std::string::npos) << text;
        }
        EXPECT_EQ(again.status.find("not written"), std::string::npos) << again.status;
        for (const auto& path : paths) {
            for (const int width : {300, 600}) {
                // Checks the content and not just the name, as a write that ran out of space could
                // have left part of a file under the right name.
                EXPECT_TRUE(suite::is_whole_jpeg_file(*run.thumb_dir / suite::thumb_cache_key(path, width)));
            }
        }
        suite::MetadataCache cache(run.db_file);
        EXPECT_EQ(cache.count_thumbs(), 6);
    }
}

// One raw file carries two previews and an orientation, the other has no preview at all. The
// second still gets its metadata row and loses just its two thumbnails.
TEST_F(CacheBuild, RawFilesGetThumbnailsFromTheirLargestPreviewOrNone)
{
    const auto with = testing_kit::make_raw_file(photos, "with.dng", {.orientation = 6, .previews = {{120, 160}, {600, 800}}});
    const auto without = testing_kit::make_raw_file(photos, "without.NEF", {});
    RecordingTab tab;
    tagmend::cache_build(run_of(), tab);
    EXPECT_EQ(tab.texts(), (std::vector<std::string>{"Found 2 images.", "Generating 4 thumbnails (3 workers)...",
                                                      "✓ Metadata: 2 new, 0 already cached",
                                                      "✓ Thumbnails: 2 generated",
                                                      "2 thumbnails could not be made (unreadable or unsupported images)",
                                                      rule(), "  2 metadata entries written", "  0 already cached",
                                                      "  2 images total"}));
    for (const int width : {300, 600}) {
        const fs::path thumb = folder.path() / "thumbcache" / suite::thumb_cache_key(with.string(), width);
        ASSERT_TRUE(fs::is_regular_file(thumb)) << width;
        // The pixels are brought into memory because the marker search reads them freely, while a
        // file opened by libvips is decoded on demand.
        const auto image = vips::VImage::new_from_file(thumb.string().c_str()).copy_memory();
        EXPECT_EQ(image.width(), width);
        // The previews are 3:4, so 300 gives a height of 400 and 600 gives 800. The wider
        // thumbnail matches the 600 x 800 preview, where the 120 x 160 one would have to be
        // enlarged five times.
        EXPECT_EQ(image.height(), width * 4 / 3);
        // The marker's corner shows that the orientation was applied: a thumbnail with the right
        // size but turned the wrong way would have it somewhere else.
        EXPECT_EQ(testing_kit::find_marker(image), testing_kit::Quadrant::TopLeft) << width;
        EXPECT_FALSE(fs::exists(folder.path() / "thumbcache" / suite::thumb_cache_key(without.string(), width)));
    }
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    EXPECT_EQ(cache.count_thumbs(), 2);
}

TEST_F(CacheBuild, SlicesReadAtOnceStoreAndReportAsOneAfterAnother)
{
    make_photos(120);
    auto run = run_of();
    run.slice_readers = 4;
    run.thumb_dir.reset();  // the metadata phase alone
    RecordingTab tab;
    tagmend::cache_build(run, tab);
    // 120 photos make slices of 50, 50 and 20, so three reads, although four readers are allowed.
    EXPECT_EQ(exiftool_runs(), 3);
    // The first status belongs to the scan, so the three slices start at index 1. They must be
    // reported in rising order, whichever read finished first.
    const std::vector<std::string> reading(tab.statuses.begin() + 1, tab.statuses.begin() + 4);
    EXPECT_EQ(reading, (std::vector<std::string>{"Reading metadata... 50 / 120  (50 new, 0 cached)",
                                                 "Reading metadata... 100 / 120  (100 new, 0 cached)",
                                                 "Reading metadata... 120 / 120  (120 new, 0 cached)"}));
    EXPECT_EQ(tab.status, "Build failed: no usable thumbnail folder");  // the thumbnail phase could not run
    {
        suite::MetadataCache cache(folder.path() / "imagecache.db");
        EXPECT_EQ(cache.count_cached(), 120);
    }

    // Quit after the first slice's turn: the slices read ahead are dropped, as if never read.
    fs::remove(folder.path() / "imagecache.db");
    RecordingTab stopped;
    stopped.on_status = [&](const std::string& text) {
        if (text.rfind("Reading metadata... 50 /", 0) == 0) {
            quit->store(true);
        }
    };
    tagmend::cache_build(run, stopped);
    EXPECT_EQ(stopped.status, "Done: 50 new, 0 cached, 120 total.");
    EXPECT_EQ(stopped.texts(), (std::vector<std::string>{"Found 120 images.", rule(), "  Cancelled by user."}));
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    // Later slices may have been read by the time of the quit, but rows are stored in a slice's
    // turn. The first 50 are kept, and the rest are left for a later build.
    EXPECT_EQ(cache.count_cached(), 50);
}

} // namespace

// 250 photos make five slices for two readers. One reader is stuck on the first slice, so the
// other has to take the remaining four. Handing the slices out in fixed shares, or waiting for
// each pair, would leave some of them unstarted.
TEST_F(CacheBuild, ASlowSliceHoldsUpOnlyItsOwnTurnWhileTheOtherReaderReadsEveryLaterSlice)
{
    make_photos(250);
    // The read of the first slice waits until the test lets it go.
    const std::string held = tagmend::scan_images(photos, true).front();
    testing_kit::write_file(folder.path() / "hold", held);
    auto run = run_of();
    run.slice_readers = 2;
    run.thumb_dir.reset();  // the metadata phase alone
    RecordingTab tab;
    // The build blocks until the held read is let go, so it needs a thread of its own while the
    // test watches the count of reads.
    std::thread build{[&] { tagmend::cache_build(run, tab); }};
    // The limit of 20 seconds lies below the 30 seconds after which the wrapper gives up its hold
    // (1500 waits of 0.02 s), so reads counted in the loop do not come from a hold that ran out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    while (exiftool_runs() < 5 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    // The number is fixed before "go" is written. Checked only afterwards, five reads would prove
    // nothing, for the freed reader could have started some of them.
    const int started_while_held = exiftool_runs();
    testing_kit::write_file(folder.path() / "go", "");
    // The build's thread writes to `tab`, so nothing of it may be read before the join. The checks
    // also come after it because leaving the test with a running thread would end the whole
    // program.
    build.join();
    EXPECT_EQ(started_while_held, 5) << "reads started while the first slice's read was held";
    EXPECT_EQ(exiftool_starts(), 2) << "one ExifTool a reader, not one a slice";
    const std::vector<std::string> reading(tab.statuses.begin() + 1, tab.statuses.begin() + 6);
    // The first slice finished last, yet it is reported and stored first: the four slices read
    // ahead waited for its turn.
    EXPECT_EQ(reading, (std::vector<std::string>{"Reading metadata... 50 / 250  (50 new, 0 cached)",
                                                 "Reading metadata... 100 / 250  (100 new, 0 cached)",
                                                 "Reading metadata... 150 / 250  (150 new, 0 cached)",
                                                 "Reading metadata... 200 / 250  (200 new, 0 cached)",
                                                 "Reading metadata... 250 / 250  (250 new, 0 cached)"}));
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    EXPECT_EQ(cache.count_cached(), 250);
}

TEST_F(CacheBuild, AWorkerProgramThatDiesCostsOnlyItsThumbnailsAndAMissingOneLeavesThemToThePoolThreads)
{
    const auto paths = make_photos(3);
    auto run = run_of();
    // A program that starts and then ends without answering. Its thumbnails count as not made,
    // while the metadata, read in a phase of its own, is complete.
    run.thumbnailer = testing_kit::write_file(folder.path() / "dies", "#!/bin/sh\nexit 3\n", 0755);
    RecordingTab died;
    tagmend::cache_build(run, died);
    EXPECT_EQ(died.texts(), (std::vector<std::string>{"Found 3 images.", "Generating 6 thumbnails (3 workers)...",
                                                       "✓ Metadata: 3 new, 0 already cached",
                                                       "✓ Thumbnails: 0 generated",
                                                       "6 thumbnails could not be made (unreadable or unsupported images)",
                                                       rule(), "  3 metadata entries written", "  0 already cached",
                                                       "  3 images total"}));
    EXPECT_TRUE(fs::is_empty(folder.path() / "thumbcache"));

    // A program that cannot be started at all is another matter: the pool's threads make the
    // thumbnails themselves. The failures of the first build were not remembered against the
    // photos, so all six are tried again here.
    run.thumbnailer = folder.path() / "no-such-program";
    RecordingTab here;
    tagmend::cache_build(run, here);
    EXPECT_EQ(here.thumb_count, "6 / 6");
    const std::vector<std::string> texts = here.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "✓ Thumbnails: 6 generated"), texts.end());
    for (const auto& path : paths) {
        for (const int width : {300, 600}) {
            EXPECT_TRUE(fs::is_regular_file(folder.path() / "thumbcache" / suite::thumb_cache_key(path, width)));
        }
    }
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    EXPECT_EQ(cache.count_thumbs(), 6);
}
