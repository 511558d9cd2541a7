// The image store on real photos and real SQLite files: scans with and without cached rows, the
// batch read with the real ExifTool (JPEG, PNG, TIFF, HEIC; orientations; keyword lists; the
// private label; numeric values; a text file named .jpg), the rating write, and filter, sort and
// grouping over a small store.
#include "vistaro/store/image_store.hpp"
#include "suite/cache/file_mtime.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/scoped_env.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using suite::ImageMeta;
using testing_kit::TagAssignment;

// A data folder with its start-up values and cache, and a folder of photos.
class ImageStoreTest : public ::testing::Test {
protected:
    // The store gets a bare pointer to the cache and a reference to the start-up values, so both
    // are built first. The lookup of ExifTool in the body is early enough, since nothing runs it
    // before the test starts.
    ImageStoreTest()
        : values{data.path(), suite::ExiftoolSearchPlaces{}}, cache{vistaro::open_metadata_cache(data.path())},
          store{values, cache.get()}
    {
        values.exiftool().init_exiftool();
    }

    // Returns the path key of a photo of the folder.
    [[nodiscard]] std::string key(const std::string& name) const { return (photos.path() / name).string(); }

    // Returns the record of a photo by name in the current list.
    [[nodiscard]] vistaro::ImageRecord record_of(const std::string& name) const
    {
        const auto list = store.current();
        const auto idx = list->index_of(key(name));
        // A missing name fails the test here, and value_or(0) then lets the helper go on with the
        // first record. With an empty list the value() below throws instead.
        EXPECT_TRUE(idx.has_value()) << name;
        return list->record(idx.value_or(0)).value();
    }

    // Order matters: members are built from top to bottom and destroyed in reverse, so the store
    // goes before the cache and the values it uses, and these go before their folders.
    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    vistaro::StartupValues values;
    std::unique_ptr<suite::MetadataCache> cache;
    vistaro::ImageStore store;
};

TEST_F(ImageStoreTest, ScansAnEmptyFolderAnUncachedOneAndACachedOneAnew)
{
    EXPECT_EQ(store.scan(photos.path(), false), 0U);
    EXPECT_TRUE(store.current()->stale_indices().empty());
    EXPECT_EQ(store.current()->metadata_loaded(), 0U);
    EXPECT_TRUE(store.get_all_keywords().empty());

    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        // One letter is enough, because a scan chooses files by name and does not open them as
        // images.
        testing_kit::write_file(photos.path() / name, "x");
    }
    ASSERT_EQ(store.scan(photos.path(), false), 3U);
    const auto first = store.current();
    EXPECT_EQ(first->stale_indices(), (std::vector<std::uint32_t>{0, 1, 2}));

    ImageMeta cached;
    // "Beach" and "beach" differ only in case and must end as one keyword key, with each position
    // entered once under it.
    cached.keywords = {"Beach", "beach", "Sun"};
    cached.rating = 4;
    std::vector<suite::MetaItem> rows;
    for (std::size_t i = 0; i < 3; ++i) {
        // Rows are keyed by the path as the list spells it; another spelling of the same file
        // would not be found.
        rows.emplace_back(first->path(i), cached);
    }
    // The files are not written again after this, so the next scan finds the three rows current
    // and nothing stale.
    cache->store_batch(rows);
    ASSERT_EQ(store.scan(photos.path(), false), 3U);
    const auto second = store.current();
    // The pointers are compared: a scan makes a new list and leaves the old one to its holders.
    // Since first is still held, the new list cannot reuse its address.
    EXPECT_NE(first, second);
    EXPECT_TRUE(second->stale_indices().empty());
    EXPECT_EQ(second->metadata_loaded(), 3U);
    EXPECT_EQ(store.get_all_keywords(), (std::vector<std::string>{"beach", "sun"}));
    EXPECT_EQ(second->with_keyword_key("beach"), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(second->rated(4), (std::vector<std::uint32_t>{0, 1, 2}));
    // The earlier list keeps its own records.
    EXPECT_FALSE(first->record(0)->meta_loaded);
    EXPECT_EQ(first->rated(4), std::vector<std::uint32_t>{});

    // A null cache is allowed: the scan still lists the photos, with each of them left to be read.
    vistaro::ImageStore without_cache{values, nullptr};
    ASSERT_EQ(without_cache.scan(photos.path(), false), 3U);
    EXPECT_EQ(without_cache.current()->stale_indices().size(), 3U);
    EXPECT_EQ(without_cache.current()->metadata_loaded(), 0U);
    const auto record = without_cache.record(1).value();
    EXPECT_EQ(record.name, fs::path{record.path}.filename().string());
    EXPECT_EQ(record.folder, photos.path().string());
    // Three photos take positions 0 to 2, so 3 is the first past the end and gives no record.
    EXPECT_FALSE(without_cache.record(3).has_value());
}

TEST_F(ImageStoreTest, AListedFolderTakesOnlyRowsStillCurrentAndNeverOverwritesARecordFilledMeanwhile)
{
    // kept: its row is current; rewritten: another program wrote it with its time kept after its
    // row was stored; uncached: no row; read: filled by a read before its cached values came;
    // rated: its rating set before any fill.
    const char* const names[] = {"kept.jpg", "rewritten.jpg", "uncached.jpg", "read.jpg", "rated.jpg"};
    // Real photos are needed, since ExifTool has to rewrite one of them below.
    for (const char* name : names) {
        (void)testing_kit::make_photo(photos.path(), name, {.tags = {{"IPTC:City", "Photo"}}});
    }
    ImageMeta row;
    row.city = "Cached";
    row.rating = 2;
    std::vector<suite::MetaItem> rows;
    for (const char* name : {"kept.jpg", "rewritten.jpg", "read.jpg", "rated.jpg"}) {
        rows.emplace_back(key(name), row);
    }
    cache->store_batch(rows);
    const auto kept_time = fs::last_write_time(key("rewritten.jpg"));
    // The city changes from "Photo" to "Now" while -P puts the old time back. A check of the time
    // alone would take the row for current, so the stamp has to see more than that.
    const auto run = testing_kit::run_exiftool({"-P", "-overwrite_original", "-IPTC:City=Now", key("rewritten.jpg")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto moved = fs::last_write_time(key("rewritten.jpg")) - kept_time;
    // Guards the set-up: with a time that moved further, the row would be refused for its time and
    // the test would no longer show the harder case. ExifTool may drop fractions of a second,
    // hence a limit and not equality.
    ASSERT_LT(std::chrono::abs(moved), 1s) << "the time counts as kept";

    // Unlike scan, list_folder leaves the cached rows to take_cached, so a window can show the
    // photos before their values come.
    ASSERT_EQ(store.list_folder(photos.path(), false), 5U);
    const auto list = store.current();
    for (std::size_t idx = 0; idx < list->size(); ++idx) {
        EXPECT_FALSE(list->record(idx)->meta_loaded) << "the listing asks the cache nothing";
    }
    const std::size_t read = list->index_of(key("read.jpg")).value();
    const std::size_t rated = list->index_of(key("rated.jpg")).value();
    // A read and a rating write that reach their records before the cached values do.
    ImageMeta now;
    now.city = "Read now";
    ASSERT_TRUE(list->fill(read, now));
    // The photo has not been read, so its record stays unloaded, yet it now counts as touched and
    // the cached rating 2 must not replace this 5.
    ASSERT_TRUE(list->set_rating(rated, 5));
    // The plain fill would overwrite the record; this one refuses and reports it.
    EXPECT_FALSE(list->fill_if_untouched(read, row));

    // The count of 100 is cut to the five photos listed.
    const vistaro::CachedTake taken = store.take_cached(*list, 0, 100);
    const auto at = [&](const char* name) { return static_cast<std::uint32_t>(list->index_of(key(name)).value()); };
    EXPECT_EQ(taken.filled, std::vector<std::uint32_t>{at("kept.jpg")});
    // Sorted, because the positions follow the order of the listing, which the names do not fix.
    std::vector<std::uint32_t> unread{at("rewritten.jpg"), at("uncached.jpg"), at("read.jpg"), at("rated.jpg")};
    std::sort(unread.begin(), unread.end());
    EXPECT_EQ(taken.unread, unread);
    // changed is a part of unread: it names the photo that has a row which no longer fits the
    // file. "uncached.jpg" has no row, so it is unread without being changed.
    EXPECT_EQ(taken.changed, std::vector<std::uint32_t>{at("rewritten.jpg")});
    EXPECT_EQ(record_of("kept.jpg").meta.city, "Cached");
    EXPECT_FALSE(record_of("rewritten.jpg").meta_loaded);
    EXPECT_EQ(record_of("read.jpg").meta.city, "Read now");
    EXPECT_FALSE(record_of("rated.jpg").meta_loaded);
    EXPECT_EQ(record_of("rated.jpg").meta.rating, 5);
    // Four rows held the rating 2, but one was taken, so the rating index must list just that
    // photo.
    EXPECT_EQ(list->rated(2), std::vector<std::uint32_t>{at("kept.jpg")});

    // Positions past the end give nothing; without a cache every position is left to read.
    EXPECT_TRUE(store.take_cached(*list, 5, 10).unread.empty());
    vistaro::ImageStore without_cache{values, nullptr};
    ASSERT_EQ(without_cache.list_folder(photos.path(), false), 5U);
    // Start 1 and count 3 cover the positions 1, 2 and 3; position 4 of the five photos is
    // outside.
    const vistaro::CachedTake none = without_cache.take_cached(*without_cache.current(), 1, 3);
    EXPECT_EQ(none.unread, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(none.filled.empty());
}

TEST_F(ImageStoreTest, AListingBegunAheadServesOnlyTheFirstOpeningOfItsOwnFolder)
{
    const testing_kit::TempFolder other;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        testing_kit::write_file(photos.path() / name, "x");
    }
    testing_kit::write_file(other.path() / "o.jpg", "x");
    // Takes the current list anew at each call, so it shows the latest opening.
    const auto names = [this] {
        std::vector<std::string> listed;
        const auto list = store.current();
        for (std::size_t idx = 0; idx < list->size(); ++idx) {
            listed.push_back(fs::path{list->path(idx)}.filename().string());
        }
        std::sort(listed.begin(), listed.end());
        return listed;
    };

    // Taken by the first opening of the same folder: as listed then, so a file made afterwards
    // comes with the next opening.
    store.list_ahead(photos.path(), false);
    ASSERT_EQ(store.current()->size(), 0U) << "a listing ahead leaves the current list";
    // Two photos, from the listing made ahead. It is used up here, so the next opening looks at
    // the folder again.
    ASSERT_EQ(store.list_folder(photos.path(), false), 2U);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    testing_kit::write_file(photos.path() / "c.jpg", "x");
    // A listing served twice would still give 2 and miss "c.jpg".
    ASSERT_EQ(store.list_folder(photos.path(), false), 3U);

    // Another folder, the same one with its subfolders, or a listing ahead that found no folder:
    // the opening lists on its own.
    struct Case {
        fs::path ahead;
        bool ahead_subfolders;
        fs::path opened;
        bool opened_subfolders;
        std::size_t count;
    };
    // With this subfolder the photo folder holds three photos of its own and four in its whole
    // tree.
    fs::create_directories(photos.path() / "sub");
    testing_kit::write_file(photos.path() / "sub" / "d.jpg", "x");
    // The counts tell where a list came from. Served wrongly, the listing ahead would give 1 for
    // the other folder, 3 for the one without subfolders and 0 for the missing one, instead of 3,
    // 4 and 3.
    for (const Case& one : {Case{other.path(), false, photos.path(), false, 3}, Case{photos.path(), false, photos.path(), true, 4},
                            Case{photos.path() / "gone", false, photos.path(), false, 3}}) {
        // A new store for each case, so no listing from the case before can be waiting in it.
        vistaro::ImageStore fresh{values, nullptr};
        fresh.list_ahead(one.ahead, one.ahead_subfolders);
        EXPECT_EQ(fresh.list_folder(one.opened, one.opened_subfolders), one.count) << one.ahead;
    }
}

TEST_F(ImageStoreTest, BatchReadFillsRecordsAndCacheRowsFromRealPhotos)
{
    using testing_kit::PhotoFormat;
    // Of the six keyword entries the second "beach_day" is an exact repeat and is dropped. The
    // IPTC ones come first and XMP adds "sun" and "beach day", which leaves five. "Beach" stays as
    // written, since repeats are judged by exact text here.
    testing_kit::make_photo(photos.path(), "a.jpg",
                            {.format = PhotoFormat::Jpeg, .width = 64, .height = 48,
                             .gps = testing_kit::GpsPosition{-33.5, -70.25}, .orientation = 6,
                             .tags = {{"IPTC:Keywords", "beach_day"}, {"IPTC:Keywords", "Beach"},
                                      {"IPTC:Keywords", "2024"}, {"XMP-dc:Subject", "beach_day"},
                                      {"XMP-dc:Subject", "sun"}, {"XMP-dc:Subject", "beach day"},
                                      {"IPTC:City", "1234"}, {"IPTC:Country-PrimaryLocationName", "Chile"},
                                      {"XMP-xmp:Label", "PRIVATE"}, {"XMP-xmp:Rating", "3"},
                                      {"EXIF:DateTimeOriginal", "2024:07:15 14:30:22"},
                                      {"XMP-mwg-rs:RegionName", "Ann"}, {"XMP-mwg-rs:RegionName", "Ann"}}});
    testing_kit::make_photo(photos.path(), "b.png",
                            {.format = PhotoFormat::Png, .width = 40, .height = 20, .orientation = 8});
    testing_kit::make_photo(photos.path(), "c.tif",
                            {.format = PhotoFormat::Tiff, .width = 40, .height = 20, .orientation = 3,
                             .tags = {{"XMP-xmp:Label", "Private"}, {"XMP-dc:Subject", "private"}}});
    // Whether a HEIC photo can be made depends on the machine, so the totals allow for four photos
    // or five.
    const bool heic = testing_kit::heic_encoding_available();
    if (heic) {
        testing_kit::make_photo(photos.path(), "d.heic",
                                {.format = PhotoFormat::Heic, .width = 40, .height = 30,
                                 .tags = {{"XMP-photoshop:City", "Kyoto"}, {"XMP-photoshop:Country", "Japan"},
                                          {"XMP-photoshop:State", "Kansai"}, {"XMP-iptcCore:Location", "Gion"},
                                          {"XMP-dc:Description", "temple"}, {"XMP-dc:Subject", "shrine"}}});
    }
    testing_kit::write_file(photos.path() / "broken.jpg", "this is only text");
    const std::size_t total = store.scan(photos.path(), false);
    ASSERT_EQ(total, heic ? 5U : 4U);
    // Taken before the batch read, to be compared with the stamp the cache row carries afterwards.
    const suite::FileStamp a_stamp = suite::file_stamp(key("a.jpg")).value();

    // The text file counts too: the result covers the positions handled, not the photos that gave
    // values.
    EXPECT_EQ(store.read_metadata_batch(0, 50), total);

    const auto a = record_of("a.jpg");
    EXPECT_TRUE(a.meta_loaded);
    // Orientation 6 turns the picture by a quarter, yet 64 by 48 stays as stored. Width and height
    // are not swapped; "b.png" with orientation 8 shows the same below.
    EXPECT_EQ(a.meta.w, 64);
    EXPECT_EQ(a.meta.h, 48);
    // Every keyword as the photo holds it: "beach_day" and "beach day" are two keywords.
    EXPECT_EQ(a.meta.keywords, (std::vector<std::string>{"beach_day", "Beach", "2024", "sun", "beach day"}));
    // ExifTool's JSON gives a value that looks like a number without quotes, so a city of digits
    // has to be turned back into text.
    EXPECT_EQ(a.meta.city, "1234");
    EXPECT_EQ(a.meta.country, "Chile");
    // This photo has no "private" keyword, so the label alone sets the mark, and its capitals do
    // not matter.
    EXPECT_EQ(a.meta.personal, 1);
    EXPECT_EQ(a.meta.rating, 3);
    EXPECT_EQ(a.meta.date, "2024:07:15 14:30:22");
    // South and west are negative: the sign comes from the hemisphere the photo stores beside the
    // number.
    EXPECT_DOUBLE_EQ(a.meta.gps_lat, -33.5);
    EXPECT_DOUBLE_EQ(a.meta.gps_lon, -70.25);
    // Names of persons are kept twice, unlike keywords, as each stands for its own region of the
    // picture.
    EXPECT_EQ(a.meta.persons, (std::vector<std::string>{"Ann", "Ann"}));
    EXPECT_EQ(record_of("b.png").meta.w, 40);
    EXPECT_EQ(record_of("b.png").meta.h, 20);
    const auto c = record_of("c.tif");
    EXPECT_EQ(c.meta.w, 40);
    EXPECT_EQ(c.meta.h, 20);
    EXPECT_EQ(c.meta.personal, 1);
    if (heic) {
        const auto d = record_of("d.heic");
        EXPECT_EQ(d.meta.w, 40);
        EXPECT_EQ(d.meta.city, "Kyoto");
        EXPECT_EQ(d.meta.country, "Japan");
        EXPECT_EQ(d.meta.state, "Kansai");
        EXPECT_EQ(d.meta.sublocation, "Gion");
        EXPECT_EQ(d.meta.description, "temple");
        EXPECT_EQ(d.meta.keywords, std::vector<std::string>{"shrine"});
    }
    const auto broken = record_of("broken.jpg");
    // An unreadable photo still counts as loaded, with zero sizes, so it does not remain among the
    // photos to be read. Its damage is recorded in the registry checked below.
    EXPECT_TRUE(broken.meta_loaded);
    EXPECT_EQ(broken.meta.w, 0);

    // Keyword keys are lower case; a numeric keyword is keyed by its digits.
    const auto keys = store.get_all_keywords();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "2024"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "beach"), keys.end());
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "beach day"), 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "beach_day"), 1);

    // The cache rows hold the filled records with the file stamp read before the run.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < total; ++i) {
        paths.push_back(store.current()->path(i));
    }
    const auto rows = vistaro::get_batch(*cache, paths);
    EXPECT_EQ(rows.size(), total);
    EXPECT_EQ(rows.at(key("a.jpg")), a.meta);
    // The lookup succeeds only for a matching stamp. Had the row been given a later state of the
    // file, a change made during the read could pass unnoticed.
    EXPECT_TRUE(cache->get_cached_meta(key("a.jpg"), a_stamp).has_value());

    // Damaged photos are recorded in the background, so the table is complete only once the
    // registry is idle.
    ASSERT_TRUE(values.corrupt_registry().wait_until_idle(10s));
    SQLite::Statement flagged{values.corrupt_image_db().get().connection(), "SELECT filepath FROM corrupt_images"};
    std::vector<std::string> corrupt;
    while (flagged.executeStep()) {
        corrupt.push_back(flagged.getColumn(0).getString());
    }
    EXPECT_EQ(corrupt, std::vector<std::string>{key("broken.jpg")});

    // A slice past the end reads up to the end; an empty slice reads nothing.
    EXPECT_EQ(store.read_metadata_batch(total - 1, 10), 1U);
    EXPECT_EQ(store.read_metadata_batch(total, 10), 0U);
    EXPECT_EQ(store.read_metadata_batch(0, 0), 0U);
}

TEST_F(ImageStoreTest, BatchReadTakesEachFieldFromIptcElseXmpAndTheWholeXmpValueOverItsCut)
{
    // Written by another program: location and description in XMP only, a state too long for
    // IPTC whole in XMP and cut in IPTC, ExifTool's own byte cut (dots for the split character) of
    // a sub-location, a city that differs between the two, a keyword longer than IPTC takes.
    const std::string state = "Provincia Autonoma di Bolzano - Alto Adige, Südtirol"; // over 32 bytes
    // In UTF-8 this is 42 bytes, against the 32 IPTC takes. The first 30 end after four of the
    // Japanese characters; the next needs three bytes where two are left, and those two are the
    // dots in the cut value below.
    const std::string place = "Ünïcödé Stadt 東京都渋谷区神南";
    // IPTC takes 64 bytes of a keyword, so its twin below is the first 64 letters of these 70.
    const std::string keyword(70, 'k');
    testing_kit::make_photo(photos.path(), "xmp.jpg",
                            {.tags = {{"XMP-photoshop:City", "Lyon"}, {"XMP-photoshop:Country", "France"},
                                      {"XMP-dc:Description", "Quai\nde Saône"}, {"IPTC:Keywords", "golden_hour"},
                                      {"XMP-dc:Subject", "golden_hour"}, {"XMP-dc:Subject", "New York"}}});
    testing_kit::make_photo(
        photos.path(), "twins.jpg",
        {.tags = {{"XMP-photoshop:State", state},
                  {"IPTC:Province-State", suite::cut_for_iptc("IPTC:Province-State", state).text},
                  {"XMP-iptcCore:Location", place}, {"IPTC:Sub-location", "Ünïcödé Stadt 東京都渋.."},
                  {"IPTC:City", "Wien"}, {"XMP-photoshop:City", "Vienna"},
                  {"IPTC:Keywords", keyword.substr(0, 64)}, {"XMP-dc:Subject", keyword}}});
    ASSERT_EQ(store.scan(photos.path(), false), 2U);
    ASSERT_EQ(store.read_metadata_batch(0, 50), 2U);

    const auto xmp = record_of("xmp.jpg").meta;
    // With no IPTC value present, the XMP one is used.
    EXPECT_EQ(xmp.city, "Lyon");
    EXPECT_EQ(xmp.country, "France");
    EXPECT_EQ(xmp.description, "Quai\nde Saône");
    EXPECT_EQ(xmp.keywords, (std::vector<std::string>{"golden_hour", "New York"}));
    const auto twins = record_of("twins.jpg").meta;
    // The IPTC text is what a cut of the XMP text gives, so the two are one value and the whole
    // one is kept.
    EXPECT_EQ(twins.state, state);
    // The cut is recognised although its last character was split and replaced by dots.
    EXPECT_EQ(twins.sublocation, place);
    // "Wien" is no cut of "Vienna", so these are two different values and IPTC comes first.
    EXPECT_EQ(twins.city, "Wien");
    // The cut keyword is replaced by the whole one; taken as separate keywords, the list would
    // have two entries.
    EXPECT_EQ(twins.keywords, std::vector<std::string>{keyword});
    // The cache must hold the whole text too, or the next start would bring the cut one back.
    EXPECT_EQ(vistaro::get_batch(*cache, {key("twins.jpg")}).at(key("twins.jpg")).state, state);
}

TEST_F(ImageStoreTest, ARatingIsWrittenWithItsFileTimeKeptOrNotAtAll)
{
    testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"XMP-xmp:Rating", "2"}}});
    // ExifTool can read no image here and will refuse to write one, which gives the failing case
    // below.
    testing_kit::write_file(photos.path() / "text.jpg", "only text");
    ASSERT_EQ(store.scan(photos.path(), false), 2U);
    ASSERT_EQ(store.read_metadata_batch(0, 50), 2U);
    const auto list = store.current();
    const std::size_t a = list->index_of(key("a.jpg")).value();
    const std::size_t text = list->index_of(key("text.jpg")).value();
    // Taken before the write: the batch read has already filled the cache, and the later
    // comparison shows that the write did not move the time beyond the limit.
    const double before = suite::file_mtime(key("a.jpg")).value();

    EXPECT_TRUE(store.write_rating(a, 5));
    EXPECT_EQ(testing_kit::read_tag(key("a.jpg"), "XMP-xmp:Rating"), "5");
    // ExifTool keeps the file time to the second: well within the cache's freshness limit.
    EXPECT_LT(std::fabs(suite::file_mtime(key("a.jpg")).value() - before), 1.0);
    EXPECT_EQ(list->record(a)->meta.rating, 5);
    // The photo must have moved in the rating index as well, from 2 to 5, not just have a new
    // value in its record.
    EXPECT_EQ(list->rated(5), std::vector<std::uint32_t>{static_cast<std::uint32_t>(a)});
    EXPECT_TRUE(list->rated(2).empty());
    // Asked with the stamp the file has after the write. A row still carrying the older stamp
    // would be refused, and the photo read again for nothing.
    const auto row = cache->get_cached_meta(key("a.jpg"), suite::file_stamp(key("a.jpg")).value());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->rating, 5);
    // The same rating again is "unchanged": still written.
    EXPECT_TRUE(store.write_rating(a, 5));

    // After a refused write the record, the rating index and the cache row must agree on the old
    // rating, so each of the three is checked.
    EXPECT_FALSE(store.write_rating(text, 4));
    EXPECT_EQ(list->record(text)->meta.rating, 0);
    EXPECT_TRUE(list->rated(4).empty());
    EXPECT_EQ(vistaro::get_batch(*cache, {key("text.jpg")}).at(key("text.jpg")).rating, 0);

    // Two photos take the positions 0 and 1; a position past the end gives false and no exception.
    EXPECT_FALSE(store.write_rating(2, 1));
}

TEST_F(ImageStoreTest, ARatingThatCannotBeWrittenSaysWhyAndChangesNothing)
{
    // The photo folder is a small disk of its own, filled at the end.
    testing_kit::FullFilesystem disk{photos.path()};
    // Made after the disk is in place, so that the photo lies on it.
    testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"XMP-xmp:Rating", "2"}}});
    ASSERT_EQ(store.scan(photos.path(), false), 1U);
    ASSERT_EQ(store.read_metadata_batch(0, 50), 1U);
    const auto list = store.current();

    // A folder on read-only media: ExifTool's line, with the folder named in plain words.
    {
        // Holds the folder read-only until the closing brace; the later steps need it writable
        // again.
        const testing_kit::ReadOnlyFolder read_only{photos.path()};
        ASSERT_TRUE(read_only.available()) << read_only.failure();
        std::string why;
        EXPECT_FALSE(store.write_rating(0, 5, &why));
        // The reason starts with a plain sentence and the folder, then a dash, and after it the
        // line ExifTool printed.
        EXPECT_TRUE(why.starts_with("The folder is read-only, so the photo cannot be written: " +
                                    photos.path().string() + " — "))
            << why;
        EXPECT_NE(why.find("Error"), std::string::npos) << why;
    }
    // No ExifTool anywhere: the settings name one that is gone, and it is not on PATH, beside
    // the program or in the usual places.
    {
        const testing_kit::TempFolder empty;
        const testing_kit::TempFolder bare_data;
        // The configured program is named inside a folder that stays empty, so the finder must
        // pass it over.
        testing_kit::write_file(bare_data.path() / "config.json",
                                R"({"exiftool_path": ")" + (empty.path() / "exiftool").string() + R"("})");
        // PATH itself has to change too, because the fallback is the bare command, which the
        // system looks up there. The old value returns at the closing brace, before the tag is
        // read again.
        const testing_kit::ScopedEnv no_path{"PATH", empty.path().string()};
        suite::ExiftoolSearchPlaces nowhere;
        nowhere.program_dir = empty.path();
        nowhere.path_env = empty.path().string();
        // The other tests leave this list at its default; here it is emptied so that an ExifTool
        // installed on the machine is not found.
        nowhere.install_folders.clear();
        vistaro::StartupValues bare{bare_data.path(), nowhere};
        bare.exiftool().init_exiftool();
        // The store has no cache, and a rating that cannot be written must still give its reason.
        vistaro::ImageStore lonely{bare, nullptr};
        ASSERT_EQ(lonely.scan(photos.path(), false), 1U);
        std::string why;
        EXPECT_FALSE(lonely.write_rating(0, 5, &why));
        EXPECT_NE(why.find("xif"), std::string::npos) << why;  // names ExifTool
    }
    // Checked after both failures, in the file, the record and the index: none may show the 5 that
    // was asked for.
    EXPECT_EQ(testing_kit::read_tag(key("a.jpg"), "XMP-xmp:Rating"), "2");
    EXPECT_EQ(list->record(0)->meta.rating, 2);
    EXPECT_TRUE(list->rated(5).empty());

    // A full disk: ExifTool's line, with the disk of the folder named as full.
    if (!disk.available()) {
        // The skip stands this late so that the read-only and missing-program parts run even where
        // no small disk can be made.
        GTEST_SKIP() << disk.failure();
    }
    disk.fill();
    std::string why;
    EXPECT_FALSE(store.write_rating(0, 5, &why));
    EXPECT_TRUE(why.starts_with("The disk that holds the folder is full, so the photo cannot be written: " +
                                photos.path().string() + " — Error"))
        << why;
    disk.make_room();
    // The write ran out of room, and the photo still reads as before: it was not left half
    // written.
    EXPECT_EQ(testing_kit::read_tag(key("a.jpg"), "XMP-xmp:Rating"), "2");
    EXPECT_EQ(store.current()->record(0)->meta.rating, 2);
}

// Returns a cached record with the fields the views read.
ImageMeta view_meta(std::string country, std::string city, std::string date, int rating,
                    std::vector<std::string> keywords, std::string poi = {})
{
    ImageMeta meta;
    meta.country = std::move(country);
    meta.city = std::move(city);
    meta.date = std::move(date);
    meta.rating = rating;
    meta.keywords = std::move(keywords);
    meta.poi = std::move(poi);
    return meta;
}

// The five photos are built so that each view has ties, empty fields and names that differ in
// case. The expected order then shows which rule decided.
TEST_F(ImageStoreTest, FiltersSortsAndGroupsAsOneTable)
{
    // Two folders share the name "trip", which separates rules that use the whole path from those
    // that use the last name alone.
    fs::create_directories(photos.path() / "x" / "trip");
    fs::create_directories(photos.path() / "y" / "trip");
    const std::vector<std::pair<std::string, ImageMeta>> photos_and_meta{
        {"x/trip/e.jpg", view_meta("France", "Paris", "2021:05:01 10:00:00", 3, {"Beach", "sun"}, "Louvre")},
        {"x/trip/B.jpg", view_meta("Spain", "", "", 5, {"beaches"})},
        {"y/trip/a.jpg", view_meta("", "Rome", "2019:01:01 00:00:00", 3, {})},
        {"y/trip/d.jpg", view_meta("Vietnam", "hanoi", "", 0, {"Beach Party", "No keywords"})},
        {"y/c.jpg", view_meta("spain", "Zaragoza", "2021:01:01 00:00:00", 1, {"beach"})},
    };
    std::vector<suite::MetaItem> rows;
    for (const auto& [name, meta] : photos_and_meta) {
        // The file is made first and the path it returns becomes the key of its row, so the scan
        // finds the values current.
        rows.emplace_back(testing_kit::write_file(photos.path() / name, "x").string(), meta);
    }
    cache->store_batch(rows);
    ASSERT_EQ(store.scan(photos.path(), true), 5U);
    // Expected results are written by name and turned into positions here, as the order of a
    // listing is not fixed.
    std::map<std::string, std::size_t> at;
    for (const auto& [name, meta] : photos_and_meta) {
        at[name] = store.current()->index_of(key(name)).value();
    }
    const auto indices = [&at](std::initializer_list<const char*> names) {
        std::vector<std::size_t> list;
        for (const char* name : names) {
            list.push_back(at.at(name));
        }
        return list;
    };
    const auto sorted = [](std::vector<std::size_t> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    // This order is neither by name, date nor rating. Where a sort finds a tie, the photos must
    // stay in it.
    const auto input = indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/trip/a.jpg", "y/trip/d.jpg", "y/c.jpg"});

    // Filters.
    EXPECT_EQ(store.apply_filters(), sorted(input));
    // The text is compared without regard to case, and it may run across city and country joined
    // by a comma and a space.
    EXPECT_EQ(store.apply_filters("paris, france"), indices({"x/trip/e.jpg"}));
    EXPECT_EQ(store.apply_filters("LOUVRE"), indices({"x/trip/e.jpg"}));
    // The rating is a minimum: 3 keeps the ratings 3, 5 and 3 and drops 1 and 0.
    EXPECT_EQ(store.apply_filters({}, 3), sorted(indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/trip/a.jpg"})));
    EXPECT_TRUE(store.apply_filters({}, 6).empty());
    // A value below zero filters nothing, the same as 0.
    EXPECT_EQ(store.apply_filters({}, -1), sorted(input));
    EXPECT_EQ(store.apply_filters({}, 0, std::vector<std::string>{"beach"}),
              sorted(indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/trip/d.jpg", "y/c.jpg"})));
    // Each keyword asked for must be found in the photo, so the one with both "Beach" and "sun" is
    // left.
    EXPECT_EQ(store.apply_filters({}, 0, std::vector<std::string>{"beach", "SUN"}), indices({"x/trip/e.jpg"}));
    // Empty text is part of any keyword but needs a keyword to be found in, so "y/trip/a.jpg",
    // which has none, drops out.
    EXPECT_EQ(store.apply_filters({}, 0, std::vector<std::string>{""}),
              sorted(indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/trip/d.jpg", "y/c.jpg"})));
    // The leading space is not trimmed: it matches inside "Beach Party" and would match no keyword
    // that begins with "party".
    EXPECT_EQ(store.apply_filters({}, 0, std::vector<std::string>{" party"}), indices({"y/trip/d.jpg"}));

    // Sorts: stable both ways, undated last when increasing.
    EXPECT_EQ(store.apply_sort(input, "date", true),
              indices({"y/trip/a.jpg", "y/c.jpg", "x/trip/e.jpg", "x/trip/B.jpg", "y/trip/d.jpg"}));
    // Not the increasing order read backwards: the undated "B" and "d" come first but keep their
    // input order, where a plain reversal would give "d" before "B".
    EXPECT_EQ(store.apply_sort(input, "date", false),
              indices({"x/trip/B.jpg", "y/trip/d.jpg", "x/trip/e.jpg", "y/c.jpg", "y/trip/a.jpg"}));
    // Two photos are rated 3; "e" stays before "a" because the input has it first.
    EXPECT_EQ(store.apply_sort(input, "rating", false),
              indices({"x/trip/B.jpg", "x/trip/e.jpg", "y/trip/a.jpg", "y/c.jpg", "y/trip/d.jpg"}));
    // File names alone count, without regard to case or folder: a, B, c, d, e.
    EXPECT_EQ(store.apply_sort(input, "name", true),
              indices({"y/trip/a.jpg", "x/trip/B.jpg", "y/c.jpg", "y/trip/d.jpg", "x/trip/e.jpg"}));
    // The country decides first, with capitals before small letters: France, Spain, Vietnam,
    // spain. A photo without a country comes last, even though it has a city.
    EXPECT_EQ(store.apply_sort(input, "location", true),
              indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/trip/d.jpg", "y/c.jpg", "y/trip/a.jpg"}));
    // Sorted by the whole folder path, so "y" comes before "y/trip", and the two "trip" folders
    // stay apart.
    EXPECT_EQ(store.apply_sort(input, "folder", true),
              indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/c.jpg", "y/trip/a.jpg", "y/trip/d.jpg"}));
    // An unknown sort name returns the input as it was, whatever the direction.
    EXPECT_EQ(store.apply_sort(input, "colour", false), input);

    // Groupings, labels in code-point order.
    using vistaro::ViewGroup;
    EXPECT_EQ(store.apply_grouping(input, "none"), (std::vector<ViewGroup>{{"", input}}));
    // Without photos there are no groups, not one empty group.
    EXPECT_EQ(store.apply_grouping({}, "year"), std::vector<ViewGroup>{});
    // Inside 2021 "e" stays before "c" although it is the later photo: grouping keeps the order it
    // was given, so a sort done before it survives.
    EXPECT_EQ(store.apply_grouping(input, "year"),
              (std::vector<ViewGroup>{{"2019", indices({"y/trip/a.jpg"})},
                                      {"2021", indices({"x/trip/e.jpg", "y/c.jpg"})},
                                      {"Unknown", indices({"x/trip/B.jpg", "y/trip/d.jpg"})}}));
    // "Spain" and "spain" are two groups, as labels keep their case. "Unknown" has no fixed place
    // at the end and is ordered like any other label.
    EXPECT_EQ(store.apply_grouping(input, "country"),
              (std::vector<ViewGroup>{{"France", indices({"x/trip/e.jpg"})},
                                      {"Spain", indices({"x/trip/B.jpg"})},
                                      {"Unknown", indices({"y/trip/a.jpg"})},
                                      {"Vietnam", indices({"y/trip/d.jpg"})},
                                      {"spain", indices({"y/c.jpg"})}}));
    // The label is the last folder name, so the photos of both "trip" folders share one group.
    EXPECT_EQ(store.apply_grouping(input, "folder"),
              (std::vector<ViewGroup>{{"trip", indices({"x/trip/e.jpg", "x/trip/B.jpg", "y/trip/a.jpg", "y/trip/d.jpg"})},
                                      {"y", indices({"y/c.jpg"})}}));
    // A photo appears once under each of its keywords: "e" is in "Beach" and in "sun". "d" really
    // has the keyword "No keywords" and so joins "a", which has none.
    EXPECT_EQ(store.apply_grouping(input, "keyword"),
              (std::vector<ViewGroup>{{"Beach", indices({"x/trip/e.jpg"})},
                                      {"Beach Party", indices({"y/trip/d.jpg"})},
                                      {"No keywords", indices({"y/trip/a.jpg", "y/trip/d.jpg"})},
                                      {"beach", indices({"y/c.jpg"})},
                                      {"beaches", indices({"x/trip/B.jpg"})},
                                      {"sun", indices({"x/trip/e.jpg"})}}));
    EXPECT_EQ(store.apply_grouping(input, "poi"),
              (std::vector<ViewGroup>{{"Louvre", indices({"x/trip/e.jpg"})},
                                      {"No POI", indices({"x/trip/B.jpg", "y/trip/a.jpg", "y/trip/d.jpg", "y/c.jpg"})}}));
    // An unknown grouping name still shows the photos, together under one label.
    EXPECT_EQ(store.apply_grouping(input, "colour"), (std::vector<ViewGroup>{{"Unknown", input}}));

    // Value lists.
    EXPECT_EQ(store.get_all_locations(),
              (std::vector<std::string>{"Paris, France", "Rome", "Spain", "Zaragoza, spain", "hanoi, Vietnam"}));
    // Keys are folded to lower case, so "Beach" and "beach" give one entry, while the group labels
    // above keep them apart.
    EXPECT_EQ(store.get_all_keywords(),
              (std::vector<std::string>{"beach", "beach party", "beaches", "no keywords", "sun"}));
}

TEST_F(ImageStoreTest, ReadingARecordAgainMovesItInTheIndexes)
{
    testing_kit::write_file(photos.path() / "a.jpg", "x");
    ASSERT_EQ(store.scan(photos.path(), false), 1U);
    const auto list = store.current();
    // Two fills of one position, as when a photo is read again. The second must take the entries
    // of the first out of the indexes, or "old" and the rating 2 would still point to the photo.
    list->fill(0, view_meta("", "", "", 2, {"Old", "both"}));
    list->fill(0, view_meta("", "", "", 4, {"Both", "new"}));
    // "both" was entered by the first fill and again as "Both" by the second; the key is the same
    // and appears once.
    EXPECT_EQ(list->keyword_keys(), (std::vector<std::string>{"both", "new"}));
    EXPECT_TRUE(list->rated(2).empty());
    EXPECT_EQ(list->rated(4), std::vector<std::uint32_t>{0});
}

} // namespace

namespace {

// A store whose ExifTool is a fake that prints `answer` for every run.
class FakeAnswerTest : public ::testing::Test {
protected:
    FakeAnswerTest()
        : fake{testing_kit::make_fake_exiftool(bin.path())}, values{data.path(), suite::ExiftoolSearchPlaces{}},
          cache{vistaro::open_metadata_cache(data.path())}, store{values, cache.get()}
    {
        // The settings must name the fake before init_exiftool looks for a program, otherwise the
        // tests would run an ExifTool of the machine.
        testing_kit::write_file(data.path() / "config.json",
                                R"({"exiftool_path": ")" + fake.program().string() + "\"}");
        values.exiftool().init_exiftool();
    }

    // Declared before fake, whose initialiser puts the program into this folder.
    testing_kit::TempFolder bin;
    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    testing_kit::FakeExiftool fake;
    vistaro::StartupValues values;
    std::unique_ptr<suite::MetadataCache> cache;
    vistaro::ImageStore store;
};

TEST_F(FakeAnswerTest, AnswersAreMatchedBySourceFileOnlyAndUnusablePathsStayUnread)
{
    const auto a = testing_kit::write_file(photos.path() / "a.jpg", "x").string();
    const auto b = testing_kit::write_file(photos.path() / "b.jpg", "x").string();
    // A line break in a name would split the path into two arguments of the argument file, so such
    // a photo cannot be passed on.
    const auto odd = testing_kit::write_file(photos.path() / "line\nbreak.jpg", "x").string();
    ASSERT_EQ(store.scan(photos.path(), false), 3U);
    // The answer names b (not first), a path of no photo of the slice, and nothing for a.
    fake.set_behaviour({.out = R"([{"SourceFile": "/elsewhere/x.jpg", "File:ImageWidth": 9, "File:ImageHeight": 9},
                                   {"SourceFile": ")" + b + R"(", "File:ImageWidth": 30, "File:ImageHeight": 20,
                                    "IPTC:City": 1234, "IPTC:Keywords": [2024, "a_b"]}])"});
    // Three positions were handled, though one record was filled: the count says how far the batch
    // got, not how many photos were answered.
    EXPECT_EQ(store.read_metadata_batch(0, 50), 3U);

    const auto list = store.current();
    const auto rec_b = list->record(list->index_of(b).value()).value();
    EXPECT_TRUE(rec_b.meta_loaded);
    EXPECT_EQ(rec_b.meta.w, 30);
    // The answer holds the number 1234 without quotes, and the keyword 2024 as well; both must
    // arrive as text.
    EXPECT_EQ(rec_b.meta.city, "1234");
    EXPECT_EQ(rec_b.meta.keywords, (std::vector<std::string>{"2024", "a_b"}));
    // A photo the answer leaves out stays unloaded, so it can still be read later. Matching
    // answers by their order would have given it the values of another file.
    EXPECT_FALSE(list->record(list->index_of(a).value())->meta_loaded);
    EXPECT_FALSE(list->record(list->index_of(odd).value())->meta_loaded);
    // The cache gets exactly the filled record.
    const auto rows = vistaro::get_batch(*cache, {a, b, odd});
    EXPECT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows.contains(b));
    // The unusable path never reached ExifTool and left a line in the debug log.
    const auto calls = fake.call_records();
    // One run serves the whole slice, with the paths in one argument file.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].argument_files[0].find("break.jpg"), std::string::npos);
    EXPECT_NE(testing_kit::read_file(values.viewer_log()).find("break.jpg"), std::string::npos);
}

TEST_F(FakeAnswerTest, AFailedRunOrAnAnswerThatIsNotJsonChangesNothing)
{
    testing_kit::write_file(photos.path() / "a.jpg", "x");
    ASSERT_EQ(store.scan(photos.path(), false), 1U);
    // Nothing, blanks, text that is no JSON, and JSON that breaks off: none can be used, so the
    // batch reports 0 even though a photo was in its slice.
    for (const char* out : {"", "  \n", "not json", "{\"SourceFile\": 1"}) {
        fake.set_behaviour({.exit_code = 1, .out = out});
        EXPECT_EQ(store.read_metadata_batch(0, 1), 0U) << out;
        EXPECT_FALSE(store.record(0)->meta_loaded) << out;
    }
    // No empty row may be stored for the photo, since a later scan would take it for a photo that
    // was read.
    EXPECT_EQ(cache->count_cached(), 0);
}

TEST_F(FakeAnswerTest, ARatingWhosePhotoGivesNoAnswerAfterItsWriteLeavesNoRowAndTheRecordTakesTheRating)
{
    const auto a = testing_kit::write_file(photos.path() / "a.jpg", "x").string();
    ImageMeta paris;
    paris.city = "Paris";
    paris.rating = 2;
    // Stored before the scan, so the record starts with the cached city and rating; the check on
    // "Paris" below makes sure of it.
    cache->store_batch({{a, paris}});
    ASSERT_EQ(store.scan(photos.path(), false), 1U);
    ASSERT_EQ(store.record(0)->meta.city, "Paris");

    // The write is reported done, the read after it gives no answer: the row cannot say what the
    // photo holds now, so the next start reads the photo.
    fake.set_behaviour({.out = "    1 image files updated\n"});
    // The fake gives the same text to both runs. For the write it reports one updated file; for
    // the read that follows it is no JSON, so that read has no answer. The rating still counts as
    // written.
    EXPECT_TRUE(store.write_rating(0, 4));
    // One run writes the rating, the other reads the photo back.
    EXPECT_EQ(fake.calls().size(), 2U);
    // The old row is removed rather than kept with the rating 2 or patched with the 4.
    EXPECT_FALSE(cache->has_meta_row(a));
    EXPECT_EQ(store.record(0)->meta.rating, 4);
    // Only the rating changes in the record; the other values stay, since nothing newer is known
    // of them.
    EXPECT_EQ(store.record(0)->meta.city, "Paris");
    EXPECT_EQ(store.current()->rated(4), std::vector<std::uint32_t>{0});
}

} // namespace
