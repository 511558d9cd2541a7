// The photo browser's side of imagecache.db: get_batch by position with its defaults, its
// chunks seen through a statement trace, broken list texts, rows written by the shared writer,
// and the once-only move or merge of the legacy cache file.
#include "vistaro/store/metadata_cache.hpp"
#include "suite/sqlite_database.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;
using suite::ImageMeta;

// Collects the SQL of every statement a connection runs (unexpanded: "?" placeholders).
class StatementTrace {
public:
    explicit StatementTrace(SQLite::Database& db) : db_{db}
    {
        // SQLite keeps the raw `this` pointer as the callback's context, so the object must stay
        // at one address for as long as the trace is on.
        sqlite3_trace_v2(db_.getHandle(), SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
    }
    // A copy would leave SQLite pointing at the first object while the copy's destructor switched
    // off the shared trace. Deleting the copy operations also removes the implicit moves.
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;
    // An event mask of 0 turns the trace off before `statements_` goes away. The connection must
    // still be open here, so a trace has to be declared after the cache it watches.
    ~StatementTrace() { sqlite3_trace_v2(db_.getHandle(), 0, nullptr, nullptr); }

    // Returns the number of "?" of each statement run so far.
    [[nodiscard]] std::vector<std::size_t> placeholder_counts() const
    {
        std::vector<std::size_t> counts;
        for (const auto& sql : statements_) {
            counts.push_back(static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '?')));
        }
        return counts;
    }

    [[nodiscard]] const std::vector<std::string>& statements() const noexcept { return statements_; }

private:
    // Called by SQLite as each statement starts: records its SQL text.
    static int on_statement(unsigned /*type*/, void* context, void* statement, void* /*sql*/)
    {
        auto* self = static_cast<StatementTrace*>(context);
        // The text returned by sqlite3_sql belongs to the statement and dies with it, so it is
        // copied into a string of its own.
        self->statements_.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    SQLite::Database& db_;
    std::vector<std::string> statements_;
};

// Inserts a row by hand (every column given as text, NULL for nothing); the columns after the
// values given (the file stamp) are NULL.
void insert_row(SQLite::Database& db, std::vector<std::optional<std::string>> values)
{
    // An INSERT without a column list needs exactly one value per column. table_info yields one
    // row per column, so the count is taken from the table itself and the helper fits both the
    // cache and the legacy tables.
    SQLite::Statement table{db, "PRAGMA table_info(image_meta)"};
    std::size_t columns = 0;
    while (table.executeStep()) {
        ++columns;
    }
    // Short rows are padded with nullopt, but long ones are never cut: 19 values for a table of 17
    // columns would make the INSERT fail.
    values.resize(std::max(columns, values.size()));
    std::string sql = "INSERT OR REPLACE INTO image_meta VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        sql += i == 0 ? "?" : ",?";
    }
    sql += ")";
    SQLite::Statement insert{db, sql};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) {
            // SQLite numbers its parameters from 1, hence the shift from the vector index.
            insert.bind(static_cast<int>(i + 1), *values[i]);
        } else {
            // The overload without a value binds NULL.
            insert.bind(static_cast<int>(i + 1));
        }
    }
    insert.exec();
}

// A full row of 19 values for `path` with the given keywords and persons texts.
std::vector<std::optional<std::string>> row_for(const std::string& path, std::optional<std::string> keywords,
                                                std::optional<std::string> persons)
{
    return {path, "100.5", "640", "480", "1.3333", "France", "IDF", "Paris", "Marais", "Tower", "desc",
            std::move(keywords), "4", "2024:07:15 14:30:22", "48.85", "2.35", "200.0", "0", std::move(persons)};
}

// Each test gets a fresh fixture and so an empty data folder. Caches are locals of the test
// bodies, so they are closed before the folder members are destroyed.
class VistaroCacheTest : public ::testing::Test {
protected:
    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
};

TEST_F(VistaroCacheTest, RowsAreReadByPositionWithTheirDefaults)
{
    auto cache = vistaro::open_metadata_cache(data.path());
    {
        const std::lock_guard held{cache->lock()};
        // The mixed list shows that non-string items become their source text: 12 reads as "12"
        // and 1.50 keeps its trailing zero. The doubled "Ann" must stay doubled.
        insert_row(cache->connection(), row_for("/p/full.jpg", R"(["a", "東京", 12, 1.50, true])", R"(["Ann", "Ann"])"));
        insert_row(cache->connection(), {"/p/empty.jpg", "1", std::nullopt, "0", "0", std::nullopt, "", "", "", "", "",
                                         "", std::nullopt, "", std::nullopt, "0", "1", "1", ""});
    }
    // The third path has no row; it must be left out of the result, not returned as a default
    // record.
    const auto records = vistaro::get_batch(*cache, {"/p/full.jpg", "/p/empty.jpg", "/p/none.jpg"});
    ASSERT_EQ(records.size(), 2U);
    const ImageMeta& full = records.at("/p/full.jpg");
    EXPECT_EQ(full, (ImageMeta{640, 480, 1.3333, "France", "IDF", "Paris", "Marais", "Tower", "desc",
                               {"a", "東京", "12", "1.50", "true"}, 4, "2024:07:15 14:30:22", 48.85, 2.35, 0,
                               {"Ann", "Ann"}}));
    const ImageMeta& empty = records.at("/p/empty.jpg");
    // NULL width, country, rating and latitude become zero or empty text, while a stored aspect of
    // 0 becomes 1.333. The personal value of 1 shows that the columns after the NULLs are still
    // read from their own positions.
    EXPECT_EQ(empty, (ImageMeta{0, 0, 1.333, "", "", "", "", "", "", {}, 0, "", 0.0, 0.0, 1, {}}));
}

TEST_F(VistaroCacheTest, QueriesGoInChunksOf900AndAnEmptyListAsksNothing)
{
    auto cache = vistaro::open_metadata_cache(data.path());
    std::vector<std::string> paths;
    {
        const std::lock_guard held{cache->lock()};
        // One transaction spares a separate commit for each of the 901 inserts; without the commit
        // below, its destructor would roll them all back.
        SQLite::Transaction transaction{cache->connection()};
        // 1801 is two full chunks of 900 plus one path, so the last query carries a single
        // placeholder.
        for (int i = 0; i < 1801; ++i) {
            paths.push_back("/p/img" + std::to_string(i) + ".jpg");
            // Only even numbers get a row: 450 in each full chunk and img1800 alone in the last,
            // which makes the 901 records expected below.
            if (i % 2 == 0) {
                insert_row(cache->connection(), row_for(paths.back(), "[]", ""));
            }
        }
        transaction.commit();
    }
    // The trace starts after the inserts, so their SQL is not among the recorded statements.
    const StatementTrace trace{cache->connection()};
    EXPECT_TRUE(vistaro::get_batch(*cache, {}).empty());
    EXPECT_TRUE(trace.statements().empty());
    const auto records = vistaro::get_batch(*cache, paths);
    EXPECT_EQ(records.size(), 901U);
    EXPECT_EQ(trace.placeholder_counts(), (std::vector<std::size_t>{900, 900, 1}));
    for (const auto& sql : trace.statements()) {
        EXPECT_TRUE(sql.starts_with("SELECT * FROM image_meta WHERE filepath IN (")) << sql;
    }
}

TEST_F(VistaroCacheTest, ARowWithABrokenListCountsAsUncached)
{
    auto cache = vistaro::open_metadata_cache(data.path());
    {
        const std::lock_guard held{cache->lock()};
        insert_row(cache->connection(), row_for("/p/good.jpg", R"(["x"])", ""));
        insert_row(cache->connection(), row_for("/p/bad-keywords.jpg", "beach, sun", ""));
        // This is valid JSON but not an array, unlike the plain text above and the unclosed array
        // below; all three must drop the whole row.
        insert_row(cache->connection(), row_for("/p/object-keywords.jpg", R"({"a": 1})", ""));
        insert_row(cache->connection(), row_for("/p/bad-persons.jpg", "[]", "[\"Ann\""));
    }
    const auto records =
        vistaro::get_batch(*cache, {"/p/good.jpg", "/p/bad-keywords.jpg", "/p/object-keywords.jpg", "/p/bad-persons.jpg"});
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.at("/p/good.jpg").keywords, std::vector<std::string>{"x"});
}

TEST_F(VistaroCacheTest, RowsOfTheSharedWriterReadBackWholeAndARepeatedPathKeepsTheLater)
{
    auto cache = vistaro::open_metadata_cache(data.path());
    const auto photo = testing_kit::write_file(photos.path() / "a.jpg", "x").string();
    const auto other = testing_kit::write_file(photos.path() / "b.jpg", "x").string();
    // `early` and `later` differ in every field, so a record mixing the two would fail the
    // comparison.
    const ImageMeta early{10, 20, 0.5, "Japan", "", "Tokyo", "", "", "first", {"old"}, 1, "", 0, 0, 0, {}};
    const ImageMeta later{30, 40, 0.75, "日本", "東京都", "東京", "新宿", "Gyoen", "second", {"k_1", "東京"},
                          5, "2024:01:02 03:04:05", 35.68, 139.7, 1, {"Ann", "Bob"}};
    const ImageMeta plain{1, 1, 1.0, "", "", "", "", "", "", {}, 0, "", 0, 0, 0, {}};
    // The same path comes first and last with another between them, so the later entry must win
    // even when the two are not adjacent.
    cache->store_batch({{photo, early}, {other, plain}, {photo, later}}, suite::MissingFile::skip);
    const auto records = vistaro::get_batch(*cache, {photo, other});
    EXPECT_EQ(records.at(photo), later);
    EXPECT_EQ(records.at(other), plain);
}

// Writes a legacy cache file with all 19 columns or the first 17 and a row per path, as a
// program that ended while its rows were still in the write-ahead log leaves it: the rows live
// in "<file>-wal", not yet in the file itself.
void write_legacy(const fs::path& file, const std::vector<std::string>& paths, bool all_columns)
{
    const fs::path work = file.parent_path() / "work.db";
    SQLite::Database db{work.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    db.exec("PRAGMA journal_mode=WAL");
    // With automatic checkpoints off, nothing is copied back from the log, so the table and its
    // rows stay in the "-wal" file.
    db.exec("PRAGMA wal_autocheckpoint=0");
    db.exec(std::string{"CREATE TABLE image_meta (filepath TEXT PRIMARY KEY, mtime REAL, width INTEGER, "
                        "height INTEGER, aspect REAL, country TEXT, state TEXT, city TEXT, sublocation TEXT, "
                        "poi TEXT, description TEXT, keywords TEXT, rating INTEGER, date_taken TEXT, "
                        "gps_lat REAL, gps_lon REAL, cached_at REAL"} +
            (all_columns ? ", personal INTEGER DEFAULT 0, persons TEXT DEFAULT '')" : ")"));
    for (const auto& path : paths) {
        auto row = row_for(path, R"(["legacy"])", "[]");
        // row_for gives "Paris" here, so this city marks a record as coming from the legacy file.
        row[7] = "Legacy city";
        if (!all_columns) {
            // Drops the last two values, personal and persons, to match the shorter table.
            row.resize(17);
        }
        insert_row(db, row);
    }
    // The copies are made while `db` is still open, because closing the last connection would
    // checkpoint the log into the file and delete it.
    fs::copy_file(work, file);
    fs::copy_file(work.string() + "-wal", file.string() + "-wal");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0U);
}

TEST_F(VistaroCacheTest, ALegacyFileAloneIsMovedWithTheRowsOfItsLog)
{
    const auto legacy = data.path() / vistaro::LEGACY_CACHE_FILE_NAME;
    write_legacy(legacy, {"/p/1.jpg", "/p/2.jpg"}, true);
    auto cache = vistaro::open_metadata_cache(data.path());
    EXPECT_FALSE(fs::exists(legacy));
    // The rows were in the log, so moving the main file alone would have lost them.
    EXPECT_FALSE(fs::exists(legacy.string() + "-wal"));
    const auto records = vistaro::get_batch(*cache, {"/p/1.jpg", "/p/2.jpg"});
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records.at("/p/2.jpg").city, "Legacy city");
}

TEST_F(VistaroCacheTest, ALegacyFileBesideTheCacheIsMergedWithTheCacheRowsWinning)
{
    {
        // The block closes this cache before the legacy file is written, so the second open finds
        // both files. The guard is declared after the cache and so is released first.
        auto cache = vistaro::open_metadata_cache(data.path());
        const std::lock_guard held{cache->lock()};
        auto row = row_for("/p/both.jpg", R"(["current"])", "[]");
        insert_row(cache->connection(), row);
    }
    const auto legacy = data.path() / vistaro::LEGACY_CACHE_FILE_NAME;
    write_legacy(legacy, {"/p/both.jpg", "/p/old.jpg"}, true);
    auto cache = vistaro::open_metadata_cache(data.path());
    EXPECT_FALSE(fs::exists(legacy));
    const auto records = vistaro::get_batch(*cache, {"/p/both.jpg", "/p/old.jpg"});
    ASSERT_EQ(records.size(), 2U);
    // Both files hold a row for this path, and the keywords tell which one survived.
    EXPECT_EQ(records.at("/p/both.jpg").keywords, std::vector<std::string>{"current"});
    EXPECT_EQ(records.at("/p/old.jpg").keywords, std::vector<std::string>{"legacy"});
    EXPECT_EQ(records.at("/p/old.jpg").city, "Legacy city");
}

TEST_F(VistaroCacheTest, ALegacyFileWithFewerColumnsStaysAndTheCacheOpens)
{
    {
        // Opened and closed at once, so that a cache already exists when the legacy file appears.
        auto cache = vistaro::open_metadata_cache(data.path());
    }
    const auto legacy = data.path() / vistaro::LEGACY_CACHE_FILE_NAME;
    write_legacy(legacy, {"/p/old.jpg"}, false);
    auto cache = vistaro::open_metadata_cache(data.path());
    EXPECT_TRUE(fs::exists(legacy));
    // The open must succeed, yet none of the short table's rows may show up in the cache.
    EXPECT_TRUE(vistaro::get_batch(*cache, {"/p/old.jpg"}).empty());
}

} // namespace
