// imagecache.db through MetadataCache: schema and migration, the freshness rule, batch rows,
// thumbnail rows, listing and deletion, and several connections and threads writing at once.
#include "suite/cache/file_mtime.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/cache_file.hpp"
#include "suite/database_file_error.hpp"
#include "suite/sqlite_database.hpp"
#include "testing/damaged_database.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <tuple>
#include <thread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using suite::ImageMeta;
using suite::MetadataCache;

// Writes a small file and returns its path as text.
std::string make_file(const fs::path& folder, const std::string& name)
{
    const fs::path file = folder / name;
    // The temporary stream closes at the end of the statement, so the single byte is on disk
    // before the path is returned.
    std::ofstream{file} << "x";
    return file.string();
}

// Sets a file's modification time to `seconds` since the epoch (with fractions).
void set_mtime(const std::string& file, double seconds)
{
    // Entry 0 is the access time and entry 1 the modification time; both get the same value. For
    // 1700000000.25 the seconds are 1700000000 and the nanoseconds 250000000.
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    // Setting the times also moves the file's change time, so a stamp that is to match must be
    // read after this call.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Returns the column names of a table in their physical order.
std::vector<std::string> columns(SQLite::Database& db, const std::string& table)
{
    std::vector<std::string> names;
    SQLite::Statement query{db, "PRAGMA table_info(" + table + ")"};
    while (query.executeStep()) {
        names.push_back(query.getColumn(1).getString());
    }
    return names;
}

// Gives each test its own folder and a database path in it. `folder` must be declared before
// `db_file`, which is built from it. Nothing exists at that path until a test creates it.
class MetadataCacheTest : public ::testing::Test {
protected:
    testing_kit::TempFolder folder;
    fs::path db_file = folder.path() / "imagecache.db";
};

TEST_F(MetadataCacheTest, CreatesTheSharedSchemaInWalMode)
{
    MetadataCache cache{db_file};
    auto& db = cache.connection();
    EXPECT_EQ(columns(db, "image_meta"),
              (std::vector<std::string>{"filepath", "mtime", "width", "height", "aspect", "country", "state", "city",
                                        "sublocation", "poi", "description", "keywords", "rating", "date_taken",
                                        "gps_lat", "gps_lon", "cached_at", "personal", "persons", "file_size",
                                        "inode", "ctime_ns"}));
    EXPECT_EQ(columns(db, "thumb_meta"), (std::vector<std::string>{"path", "width", "thumb_path", "cached_at"}));
    // The journal mode is kept in the file, but `synchronous` belongs to the connection, so both
    // are asked through the cache's own connection.
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1); // NORMAL
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_meta_mtime'").getInt(), 1);
}

TEST_F(MetadataCacheTest, OlderFilesGainTheNewColumnsAtTheEndOnceAndTheirRowsCountAsStale)
{
    const auto photo = make_file(folder.path(), "a.jpg");
    // The same 5.0 is written into the old row below, so the time agrees and the missing stamp is
    // the reason the row is stale.
    set_mtime(photo, 5.0);
    const std::string first_columns =
        "filepath TEXT PRIMARY KEY, mtime REAL, width INTEGER, height INTEGER, aspect REAL, country TEXT, "
        "state TEXT, city TEXT, sublocation TEXT, poi TEXT, description TEXT, keywords TEXT, rating INTEGER, "
        "date_taken TEXT, gps_lat REAL, gps_lon REAL, cached_at REAL";
    // A file of the first version (17 columns) and one with the persons but without the stamp.
    for (const bool with_persons : {false, true}) {
        SCOPED_TRACE(with_persons);
        fs::remove(db_file);
        {
            // The block closes this connection before the cache opens the file.
            SQLite::Database old{db_file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
            old.exec("CREATE TABLE image_meta (" + first_columns +
                     (with_persons ? ", personal INTEGER DEFAULT 0, persons TEXT DEFAULT '')" : ")"));
            // The values go in by position, so there are 17 for the first layout and 19 with the
            // two extra columns.
            SQLite::Statement insert{old, std::string{"INSERT INTO image_meta VALUES (?, 5.0, 4, 3, 1.3, 'France', '', "
                                                      "'Paris', '', '', '', '[\"x\"]', 2, '', 0, 0, 1.0"} +
                                              (with_persons ? ", 0, '[]')" : ")")};
            insert.bind(1, photo);
            insert.exec();
        }
        // The second opening meets a file that is already migrated; adding a column again would
        // throw, so it shows that existing columns are skipped.
        for (int opening = 0; opening < 2; ++opening) {
            MetadataCache cache{db_file};
            auto& db = cache.connection();
            const auto names = columns(db, "image_meta");
            ASSERT_EQ(names.size(), static_cast<std::size_t>(suite::IMAGE_META_COLUMN_COUNT));
            // The first 17 columns keep their places, and the five added ones fill positions 17 to
            // 21.
            EXPECT_EQ(std::vector<std::string>(names.begin() + 17, names.end()),
                      (std::vector<std::string>{"personal", "persons", "file_size", "inode", "ctime_ns"}));
            SQLite::Statement row{db, "SELECT personal, persons, city, file_size FROM image_meta"};
            ASSERT_TRUE(row.executeStep());
            EXPECT_EQ(row.getColumn(0).getInt(), 0);
            // The 17-column row gets the empty text from the column's default, while the 19-column
            // row keeps the [] it was stored with.
            EXPECT_EQ(row.getColumn(1).getString(), with_persons ? "[]" : "");
            EXPECT_EQ(row.getColumn(2).getString(), "Paris");
            EXPECT_TRUE(row.getColumn(3).isNull());
            // Its modification time matches, but nothing says the file was not rewritten since.
            EXPECT_FALSE(cache.get_cached_meta(photo, *suite::file_stamp(photo)).has_value());
            EXPECT_TRUE(cache.has_meta_row(photo));
        }
    }
}

TEST_F(MetadataCacheTest, AFailingMigrationChangesNothing)
{
    {
        SQLite::Database old{db_file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
        // A first-version table, so the migration has five columns and an index to add before it
        // reaches the step that fails.
        old.exec("CREATE TABLE image_meta (filepath TEXT PRIMARY KEY, mtime REAL, width INTEGER, height INTEGER, "
                 "aspect REAL, country TEXT, state TEXT, city TEXT, sublocation TEXT, poi TEXT, description TEXT, "
                 "keywords TEXT, rating INTEGER, date_taken TEXT, gps_lat REAL, gps_lon REAL, cached_at REAL)");
        // An index of the name the last step needs: that step fails.
        old.exec("CREATE INDEX thumb_meta ON image_meta(city)");
    }
    // The failing step is the creation of table `thumb_meta`, since SQLite does not let a table
    // take the name of an existing index. By then the columns and `idx_meta_mtime` were added
    // inside the transaction.
    EXPECT_THROW(MetadataCache{db_file}, SQLite::Exception);
    SQLite::Database check{db_file.string(), SQLite::OPEN_READONLY};
    // 17 columns instead of 22, and no index, show that the earlier steps were rolled back with
    // the failing one.
    EXPECT_EQ(columns(check, "image_meta").size(), 17U);
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_meta_mtime'").getInt(), 0);
}

TEST_F(MetadataCacheTest, TablesOfAnotherLayoutAreSetAsideUntouchedAndMadeAnew)
{
    // The 16 columns after the path are kept apart so that the cases can declare the path with or
    // without the key.
    const std::string after_path = "mtime REAL, width INTEGER, height INTEGER, aspect REAL, country TEXT, "
                                   "state TEXT, city TEXT, sublocation TEXT, poi TEXT, description TEXT, "
                                   "keywords TEXT, rating INTEGER, date_taken TEXT, gps_lat REAL, gps_lon REAL, "
                                   "cached_at REAL";
    const std::string columns_17 = "filepath TEXT PRIMARY KEY, " + after_path;
    const std::string thumbs = "CREATE TABLE thumb_meta (path TEXT NOT NULL, width INTEGER NOT NULL, "
                               "thumb_path TEXT NOT NULL, cached_at REAL, PRIMARY KEY (path, width))";
    struct Case {
        const char* name;
        std::vector<std::string> schema;  // empty: a damaged file of testing_kit's kinds
        bool set_aside;
    };
    // The first four schemas must be refused for their layout. The 17-column one differs merely by
    // columns that may be missing, so it must be migrated in place.
    const Case cases[] = {
        {"no mtime column", {"CREATE TABLE image_meta (filepath TEXT PRIMARY KEY, city TEXT)"}, true},
        {"two columns swapped",
         {"CREATE TABLE image_meta (filepath TEXT PRIMARY KEY, width INTEGER, mtime REAL, height INTEGER, "
          "aspect REAL, country TEXT, state TEXT, city TEXT, sublocation TEXT, poi TEXT, description TEXT, "
          "keywords TEXT, rating INTEGER, date_taken TEXT, gps_lat REAL, gps_lon REAL, cached_at REAL)"},
         true},
        {"path not the key", {"CREATE TABLE image_meta (filepath TEXT, " + after_path + ")"},
         true},
        {"thumbnails keyed by path alone",
         {"CREATE TABLE image_meta (" + columns_17 + ")",
          "CREATE TABLE thumb_meta (path TEXT PRIMARY KEY, width INTEGER, thumb_path TEXT, cached_at REAL)"},
         true},
        {"an older file, which its migration completes", {"CREATE TABLE image_meta (" + columns_17 + ")", thumbs},
         false},
        {"garbage", {}, true},
    };
    const auto photo = make_file(folder.path(), "a.jpg");
    for (const Case& c : cases) {
        fs::remove(db_file);
        if (c.schema.empty()) {
            testing_kit::write_damaged_database(db_file, testing_kit::Damage::garbage);
        } else {
            SQLite::Database db{db_file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
            // Set here already, so that opening the cache has no journal mode to change and the
            // file's bytes can be compared afterwards.
            db.exec("PRAGMA journal_mode=WAL");
            for (const auto& statement : c.schema) {
                db.exec(statement);
            }
        }
        // Read after the block above has closed its connection, so the schema is in the main file
        // and not in the write-ahead log.
        const std::string bytes = testing_kit::read_file(db_file);
        std::optional<MetadataCache> cache;
        // The callback may be called again after the file was set aside; emplace then builds the
        // cache afresh on the new file.
        const auto kept = suite::open_cache_file(db_file, [&] { cache.emplace(db_file); });
        ASSERT_TRUE(cache) << c.name;
        EXPECT_EQ(kept.has_value(), c.set_aside) << c.name;
        if (kept) {
            // The copy must equal the file as it was before opening, which shows that a refused
            // layout is not partly migrated first.
            EXPECT_EQ(testing_kit::read_file(*kept), bytes) << c.name;
            // Removed so that the copy of one case cannot be taken for that of the next.
            fs::remove(*kept);
        }
        ImageMeta meta;
        meta.city = "Oslo";
        // Whether the file was migrated or made anew, a row must go in and come back with its city
        // in the right column.
        cache->store_batch({{photo, meta}});
        const auto cached = cache->get_cached_meta(photo, *suite::file_stamp(photo));
        ASSERT_TRUE(cached) << c.name;
        EXPECT_EQ(cached->city, "Oslo") << c.name;
    }
}

TEST_F(MetadataCacheTest, TwoConnectionsOnAFileDamagedInsideSetItAsideOnceAndBothGoOverToTheNewFile)
{
    {
        // Filled and closed in its own block, so no connection is open while the file is being
        // damaged.
        MetadataCache made{db_file};
        std::vector<suite::MetaItem> rows;
        std::vector<suite::ThumbEntry> thumbs;
        for (int i = 0; i < 300; ++i) {
            rows.emplace_back("/elsewhere/p" + std::to_string(i) + ".jpg", ImageMeta{});
            thumbs.push_back({rows.back().first, 300, "/elsewhere/t" + std::to_string(i)});
        }
        made.store_batch(rows);
        made.store_thumb_paths(thumbs);
    }
    // Holds the contents after the damage, for comparison with the copy set aside.
    const std::string bytes = testing_kit::write_damaged_database(db_file, testing_kit::Damage::inside);
    const auto a = make_file(folder.path(), "a.jpg");
    const auto b = make_file(folder.path(), "b.jpg");
    // Two programs with the file open, each told of its own copies.
    std::vector<fs::path> told_first;
    std::vector<fs::path> told_second;
    // Both objects open the same damaged file before either has run a statement that meets the
    // damage.
    MetadataCache first{db_file};
    first.renew_when_damaged([&](const fs::path& kept) { told_first.push_back(kept); });
    MetadataCache second{db_file};
    second.renew_when_damaged([&](const fs::path& kept) { told_second.push_back(kept); });

    first.store_batch({{a, ImageMeta{}}});  // its index is damaged
    // One file was set aside, so the sink ran once. The batch was then run again on the new file,
    // which is why `a` is its only row and the 300 old ones are gone.
    ASSERT_EQ(told_first.size(), 1U);
    EXPECT_EQ(first.renewals(), 1U);
    EXPECT_EQ(first.all_meta_paths(), std::vector<std::string>{a});
    // The other connection reads the copy until it meets the damage, then goes over to the new
    // file without moving it.
    EXPECT_TRUE(second.all_thumb_entries().empty());
    // The first object had already moved the file, so there is no copy to report to the second,
    // yet its change to the new file counts as a renewal.
    EXPECT_TRUE(told_second.empty());
    EXPECT_EQ(second.renewals(), 1U);
    EXPECT_EQ(second.all_meta_paths(), std::vector<std::string>{a});
    second.store_batch({{b, ImageMeta{}}});
    // One row came from each object; seeing both through `first` shows that the two connections
    // are on the same new file.
    EXPECT_EQ(first.count_cached(), 2);
    first.close();
    second.close();

    // The damaged file was moved as it stood, byte for byte.
    EXPECT_EQ(testing_kit::read_file(told_first[0]), bytes);
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        // The match must cover the whole name and allows just digits and hyphens after the prefix,
        // so a companion whose name ends in letters is not counted. Each match adds 1.
        copies += std::regex_match(entry.path().filename().string(), std::regex{R"(imagecache\.db\.damaged-[-0-9]+)"});
    }
    EXPECT_EQ(copies, 1);
    SQLite::Database made_anew{db_file.string(), SQLite::OPEN_READONLY};
    EXPECT_EQ(made_anew.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(made_anew.execAndGet("SELECT COUNT(*) FROM image_meta").getInt(), 2);
}

TEST_F(MetadataCacheTest, AFileLockedPastTheBusyTimeOutAtOpeningIsToldAndKept)
{
    { MetadataCache create{db_file}; }
    // Keeps the database held until the end of the test, so the opening below runs into the lock.
    testing_kit::DatabaseHold other{db_file};
    // Declared outside the try block so that the test can check afterwards that no cache was
    // built.
    std::optional<MetadataCache> cache;
    try {
        (void)suite::open_cache_file(db_file, [&] { cache.emplace(db_file); });
        ADD_FAILURE() << "the cache opened";
    } catch (const suite::DatabaseFileError& error) {
        // The fault must be told apart from damage: a locked file is healthy, and setting it aside
        // would take it from the program using it.
        EXPECT_EQ(error.fault(), suite::DatabaseFault::locked) << error.what();
    }
    EXPECT_FALSE(cache);
    EXPECT_TRUE(fs::is_regular_file(db_file));
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().string().find(".damaged-"), std::string::npos) << "a locked file is never set aside";
    }
}

TEST_F(MetadataCacheTest, ARowIsFreshWhileItsTimeIsWithinASecondAndSizeInodeAndChangeTimeAreTheSame)
{
    MetadataCache cache{db_file};
    const auto photo = make_file(folder.path(), "a.jpg");
    // A round time makes the limits easy to follow: 100.9 is 0.9 s away and fresh, while 101.0 is
    // a full second away and already stale.
    set_mtime(photo, 100.0);
    ImageMeta meta;
    meta.city = "Paris";
    cache.store_batch({{photo, meta}});
    // Nothing touches the photo after the store, so this equals the stamp in the row.
    const suite::FileStamp stored = *suite::file_stamp(photo);

    struct Case {
        const char* what;
        suite::FileStamp now;
        bool fresh;
    };
    // Changes one field of a copy of the stored stamp, so each stale case has a single cause.
    const auto with = [&stored](auto change) {
        suite::FileStamp stamp = stored;
        change(stamp);
        return stamp;
    };
    for (const Case& c : {
             Case{"the same file", stored, true},
             Case{"time +0.5 s", with([](auto& s) { s.mtime = 100.5; }), true},
             Case{"time -0.5 s", with([](auto& s) { s.mtime = 99.5; }), true},
             Case{"time +0.9 s", with([](auto& s) { s.mtime = 100.9; }), true},
             Case{"time +1.0 s", with([](auto& s) { s.mtime = 101.0; }), false},
             Case{"time -1.0 s", with([](auto& s) { s.mtime = 99.0; }), false},
             Case{"time far off", with([](auto& s) { s.mtime = 250.0; }), false},
             Case{"another size", with([](auto& s) { s.size += 1; }), false},
             Case{"another inode", with([](auto& s) { s.inode += 1; }), false},
             Case{"another change time", with([](auto& s) { s.ctime_ns += 1; }), false},
         }) {
        SCOPED_TRACE(c.what);
        const auto cached = cache.get_cached_meta(photo, c.now);
        EXPECT_EQ(cached.has_value(), c.fresh);
        // A stale row is still a row: the photo was read before and has changed since.
        EXPECT_TRUE(cache.has_meta_row(photo));
        if (cached) {
            EXPECT_EQ(cached->city, "Paris");
        }
    }
    // The stamp given here matches a stored row, but of another path; the lookup goes by path
    // first.
    EXPECT_FALSE(cache.get_cached_meta((folder.path() / "never.jpg").string(), stored).has_value());
    EXPECT_FALSE(cache.has_meta_row((folder.path() / "never.jpg").string()));
}

TEST_F(MetadataCacheTest, APhotoRewrittenWithItsFileTimeKeptIsNoLongerFresh)
{
    MetadataCache cache{db_file};
    // A real photo is needed because ExifTool has to write a keyword into it.
    const fs::path photo = testing_kit::copy_real_file("agency-photo-blank-second-iptc.jpg", folder.path(), "p.jpg");
    ImageMeta meta;
    meta.keywords = {"before"};
    // The stamp read before the photo was read, as a reader stores it.
    const auto read_before = suite::file_stamp(photo);
    cache.store_batch_at({{photo.string(), meta}}, {read_before});
    // The row has to be fresh before the rewrite, or the stale answer afterwards would prove
    // nothing.
    ASSERT_TRUE(cache.get_cached_meta(photo.string(), *suite::file_stamp(photo)).has_value());

    // The suite's writes keep the file time ("-P"): the time alone still matches.
    const auto written = testing_kit::run_exiftool({"-P", "-overwrite_original", "-XMP-dc:Subject+=after", photo.string()});
    // Stops here when ExifTool fails, since the photo would then be unchanged and its row rightly
    // fresh.
    ASSERT_EQ(written.exit_code, 0) << written.err;
    const auto now = suite::file_stamp(photo);
    // The time is still inside the one-second limit, so the stale answer must come from the size,
    // the inode or the change time.
    ASSERT_LT(std::fabs(now->mtime - read_before->mtime), 1.0);
    EXPECT_FALSE(cache.get_cached_meta(photo.string(), *now).has_value());
    // Whoever opens the file next, another program included, sees the row stale too.
    MetadataCache other{db_file};
    // A new object gives the same answer because the stamp is read from the file, not from memory
    // of the first object.
    EXPECT_FALSE(other.get_cached_meta(photo.string(), *now).has_value());
}

TEST_F(MetadataCacheTest, StoresTheRowByPositionWithDefaultsExactListsAndTheFileStamp)
{
    MetadataCache cache{db_file};
    const auto photo = make_file(folder.path(), "b.jpg");
    // A quarter of a second is exact both in binary and in nanoseconds, so the time can be
    // compared without rounding.
    set_mtime(photo, 1700000000.25);
    ImageMeta meta;
    meta.w = 4000;
    meta.h = 6000;
    meta.aspect = 4000.0 / 6000.0;
    meta.country = "日本";
    meta.state = "Tōkyō";
    meta.city = "東京";
    meta.sublocation = "Shibuya";
    meta.poi = "Hachikō";
    meta.description = "line one\nline two";
    // Covers the three things the JSON text must keep: accents, characters outside ASCII and
    // quotation marks inside an item.
    meta.keywords = {"café", "東京", "with \"quote\""};
    meta.rating = 4;
    meta.date = "2024:07:15 14:30:22";
    meta.gps_lat = 35.659;
    meta.gps_lon = 139.7;
    meta.personal = 1;
    // The repeated name shows that lists are stored as given, without removing duplicates.
    meta.persons = {"Ann", "Ann"};
    // A lower bound for `cached_at`, which store_batch takes from the same clock.
    const double before = suite::now_seconds();
    cache.store_batch({{photo, meta}});

    // SELECT * returns the columns in table order, so the indexes below check the positional
    // insert itself.
    SQLite::Statement row{cache.connection(), "SELECT * FROM image_meta"};
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), photo);
    EXPECT_DOUBLE_EQ(row.getColumn(1).getDouble(), 1700000000.25);
    EXPECT_EQ(row.getColumn(2).getInt(), 4000);
    EXPECT_EQ(row.getColumn(3).getInt(), 6000);
    EXPECT_DOUBLE_EQ(row.getColumn(4).getDouble(), 4000.0 / 6000.0);
    EXPECT_EQ(row.getColumn(5).getString(), "日本");
    EXPECT_EQ(row.getColumn(7).getString(), "東京");
    EXPECT_EQ(row.getColumn(10).getString(), "line one\nline two");
    // The text is compared exactly, down to the space after each comma, because other programs
    // read the same column.
    EXPECT_EQ(row.getColumn(11).getString(), R"(["café", "東京", "with \"quote\""])");
    EXPECT_EQ(row.getColumn(12).getInt(), 4);
    EXPECT_EQ(row.getColumn(13).getString(), "2024:07:15 14:30:22");
    EXPECT_DOUBLE_EQ(row.getColumn(14).getDouble(), 35.659);
    EXPECT_GE(row.getColumn(16).getDouble(), before);
    EXPECT_EQ(row.getColumn(17).getInt(), 1);
    EXPECT_EQ(row.getColumn(18).getString(), R"(["Ann", "Ann"])");
    const suite::FileStamp stamp = *suite::file_stamp(photo);
    EXPECT_EQ(row.getColumn(19).getInt64(), stamp.size);
    EXPECT_EQ(row.getColumn(20).getInt64(), stamp.inode);
    EXPECT_EQ(row.getColumn(21).getInt64(), stamp.ctime_ns);
    // Reads columns 1 and 19 to 21 of the row the statement still stands on.
    EXPECT_EQ(suite::stored_stamp(row), stamp);

    // Reads the same row through the cache's own SELECT, whose column order differs from the
    // table's.
    const auto cached = cache.get_cached_meta(photo, stamp);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->w, 4000);
    EXPECT_EQ(cached->keywords, meta.keywords);
    EXPECT_EQ(cached->poi, "Hachikō");
    EXPECT_EQ(cached->rating, 4);
    EXPECT_EQ(cached->date, meta.date);
}

TEST_F(MetadataCacheTest, ASecondStoreReplacesTheWholeRow)
{
    MetadataCache cache{db_file};
    const auto photo = make_file(folder.path(), "c.jpg");
    ImageMeta first;
    first.aspect = 2.0;
    first.personal = 1;
    first.keywords = {"old"};
    first.city = "Rome";
    cache.store_batch({{photo, first}});
    // A default record sets none of the fields the first one set, so any value left over from the
    // first would show below.
    cache.store_batch({{photo, ImageMeta{}}});

    SQLite::Statement row{cache.connection(), "SELECT aspect, personal, keywords, persons, city FROM image_meta"};
    ASSERT_TRUE(row.executeStep());
    // 1.333 is the default aspect; the earlier 2.0 is gone.
    EXPECT_DOUBLE_EQ(row.getColumn(0).getDouble(), 1.333);
    EXPECT_EQ(row.getColumn(1).getInt(), 0);
    // An empty list is written as [], unlike the empty text a migrated row gets by default.
    EXPECT_EQ(row.getColumn(2).getString(), "[]");
    EXPECT_EQ(row.getColumn(3).getString(), "[]");
    EXPECT_EQ(row.getColumn(4).getString(), "");
    // No second row: the path is the key, so the store replaced the row instead of adding one.
    EXPECT_FALSE(row.executeStep());
}

TEST_F(MetadataCacheTest, AVanishedPhotoIsStoredWithMtimeZeroOrSkippedOnRequest)
{
    MetadataCache cache{db_file};
    const auto present = make_file(folder.path(), "here.jpg");
    const std::string gone = (folder.path() / "gone.jpg").string();
    // Without the second argument a photo that cannot be found is still stored, hence the two
    // rows.
    cache.store_batch({{gone, ImageMeta{}}, {present, ImageMeta{}}});
    EXPECT_EQ(cache.count_cached(), 2);
    EXPECT_DOUBLE_EQ(cache.connection()
                         .execAndGet("SELECT mtime FROM image_meta WHERE filepath = '" + gone + "'")
                         .getDouble(),
                     0.0);

    // The row has to go first. Skipping leaves an earlier row in place, so it would still be
    // listed and hide whether anything was stored.
    cache.delete_meta({gone});
    cache.store_batch({{gone, ImageMeta{}}}, suite::MissingFile::skip);
    EXPECT_EQ(cache.all_meta_paths(), std::vector<std::string>{present});
}

TEST_F(MetadataCacheTest, ThumbRowsListingAndDeletion)
{
    MetadataCache cache{db_file};
    cache.store_thumb_path("/p/a.jpg", 300, "/t/one.jpg");
    // Same photo and width as the line before, so the path is replaced: four stores leave three
    // rows.
    cache.store_thumb_path("/p/a.jpg", 300, "/t/two.jpg");
    cache.store_thumb_path("/p/a.jpg", 600, "/t/three.jpg");
    cache.store_thumb_path("/p/b.jpg", 300, "/t/four.jpg");
    EXPECT_EQ(cache.count_thumbs(), 3);
    auto entries = cache.all_thumb_entries();
    // The listing has no promised order, so it is sorted by path and width before the comparison.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::tie(a.path, a.width) < std::tie(b.path, b.width); });
    EXPECT_EQ(entries, (std::vector<suite::ThumbEntry>{
                           {"/p/a.jpg", 300, "/t/two.jpg"}, {"/p/a.jpg", 600, "/t/three.jpg"}, {"/p/b.jpg", 300, "/t/four.jpg"}}));

    cache.delete_thumbs({});
    // The second pair has no row, as b.jpg was stored with width 300 alone; one of the three rows
    // goes and two stay.
    cache.delete_thumbs({{"/p/a.jpg", 600}, {"/p/b.jpg", 600}});
    EXPECT_EQ(cache.count_thumbs(), 2);

    cache.store_batch({});
    cache.delete_meta({});
    EXPECT_EQ(cache.count_cached(), 0);
}

TEST_F(MetadataCacheTest, ClosedCacheRefusesUseAndClosesTwice)
{
    MetadataCache cache{db_file};
    cache.close();
    cache.close();
    // The count reaches connection() through use_connection, which finds no connection and throws.
    // The cast drops a result that may not be ignored.
    EXPECT_THROW((void)cache.count_cached(), std::logic_error);
}

TEST_F(MetadataCacheTest, ReadersGoOnWhileAnotherConnectionWrites)
{
    MetadataCache cache{db_file};
    const auto photo = make_file(folder.path(), "d.jpg");
    cache.store_batch({{photo, ImageMeta{}}});
    const suite::FileStamp stamp = *suite::file_stamp(photo);

    SQLite::Database other = suite::open_database(db_file, true);
    // Takes the write lock at once, so the read below happens while another connection is in the
    // middle of a write.
    other.exec("BEGIN IMMEDIATE");
    other.exec("DELETE FROM image_meta");
    // With write-ahead logging a reader sees the last committed state, so the uncommitted deletion
    // neither hides the row nor blocks the query.
    EXPECT_TRUE(cache.get_cached_meta(photo, stamp).has_value());
    other.exec("ROLLBACK");
}

TEST_F(MetadataCacheTest, AWriteLockHeldPastTheBusyTimeOutFailsTheBatch)
{
    MetadataCache cache{db_file};
    const auto photo = make_file(folder.path(), "e.jpg");
    SQLite::Database other = suite::open_database(db_file, true);
    // Keeps the write lock until the ROLLBACK below, so the batch has to wait out its whole busy
    // time-out.
    other.exec("BEGIN IMMEDIATE");
    try {
        cache.store_batch({{photo, ImageMeta{}}});
        ADD_FAILURE() << "the write did not fail";
    } catch (const SQLite::Exception& error) {
        // No sink was set, so SQLite's own error arrives unchanged, with its code.
        EXPECT_EQ(error.getErrorCode(), SQLITE_BUSY);
    }
    other.exec("ROLLBACK");
    // The same object works again once the lock is free, and the count of 1 comes from this second
    // attempt.
    cache.store_batch({{photo, ImageMeta{}}});
    EXPECT_EQ(cache.count_cached(), 1);
}

TEST_F(MetadataCacheTest, ConcurrentWritersOnSharedAndSeparateConnectionsLoseNothing)
{
    // 8 threads with 15 batches of 10 items make 1200 metadata rows, and one thumbnail per batch
    // makes 120.
    constexpr int kThreads = 8;
    constexpr int kBatches = 15;
    constexpr int kBatchSize = 10;
    MetadataCache shared{db_file};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop goes on changing it. The rest is captured by reference
        // and stays alive until the threads are joined.
        threads.emplace_back([&, t] {
            // Half the threads share one object, the others each open their own connection.
            std::optional<MetadataCache> own;
            if (t % 2 == 1) {
                // These threads open the file while others are opening or writing it, which also
                // puts the waiting in open_file to use.
                own.emplace(db_file);
            }
            MetadataCache& cache = own ? *own : shared;
            for (int b = 0; b < kBatches; ++b) {
                std::vector<suite::MetaItem> items;
                for (int i = 0; i < kBatchSize; ++i) {
                    ImageMeta meta;
                    meta.rating = t;
                    meta.keywords = {"k" + std::to_string(i)};
                    // Thread, batch and item number are all in the path, so no row replaces
                    // another and the total can be checked exactly.
                    items.emplace_back("/photos/t" + std::to_string(t) + "/b" + std::to_string(b) + "_" +
                                           std::to_string(i) + ".jpg",
                                       meta);
                }
                cache.store_batch(items);
                // The first path of a batch is unique to it, so each call adds a thumbnail row
                // even though width and file name repeat.
                cache.store_thumb_path(items.front().first, 300, "/thumbs/x.jpg");
                (void)cache.get_cached_meta(items.back().first, suite::FileStamp{});
            }
        });
    }
    // All writers must be finished before the rows are counted.
    for (auto& thread : threads) {
        thread.join();
    }
    // The shared object must also see the rows that the other connections committed.
    EXPECT_EQ(shared.count_cached(), kThreads * kBatches * kBatchSize);
    EXPECT_EQ(shared.count_thumbs(), kThreads * kBatches);
    // A fresh connection confirms that the rows are in the file itself.
    MetadataCache reopened{db_file};
    EXPECT_EQ(reopened.all_meta_paths().size(), static_cast<std::size_t>(kThreads * kBatches * kBatchSize));
}

} // namespace
