/*
 * Stores photo metadata and thumbnail records in one SQLite file, over one connection guarded by a
 * mutex. The row methods hand their statements to use_connection, which takes the lock and, once a
 * sink is set, can run the same work again on a file made anew. Opening checks the table layout
 * before and after the schema is completed, because metadata rows are written by position. Batches
 * are prepared before the lock is taken and written in one transaction. A cached row is handed out
 * only while its stored file stamp still agrees with the stamp the caller has just read.
 */
#include "suite/cache/metadata_cache.hpp"

#include "suite/busy_retry.hpp"
#include "suite/cache/file_mtime.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/py_json.hpp"
#include "suite/sqlite_database.hpp"
#include "suite/table_layout.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <stdexcept>

namespace suite {

namespace {

// Returns the JSON text of a list of texts as both programs store it: ", " between items,
// characters outside ASCII written as themselves.
std::string json_list_text(const std::vector<std::string>& items)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        list.push_back(item);
    }
    // A list of café and x becomes ["café", "x"], and an empty list becomes [], not the empty
    // text.
    return py_json_dumps(list, PyJsonStyle{.indent = -1, .ensure_ascii = false});
}

// Returns the list stored in a JSON column: empty for NULL or the empty text; items that are
// not texts as their JSON text. Throws nlohmann::json::exception for text that is not JSON.
std::vector<std::string> parse_json_list(const SQLite::Column& column)
{
    std::vector<std::string> items;
    if (column.isNull()) {
        return items;
    }
    const std::string text = column.getString();
    if (text.empty()) {
        return items;
    }
    const auto parsed = nlohmann::json::parse(text);
    // Valid JSON of another kind, such as an object or a bare number, ends here with runtime_error
    // instead of a JSON exception.
    if (!parsed.is_array()) {
        throw std::runtime_error("imagecache.db holds a list column that is not a JSON list");
    }
    for (const auto& item : parsed) {
        // The stored text ["x", 3] gives the two texts x and 3.
        items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return items;
}

// The columns both programs read and write by position, in their places.
constexpr ColumnRule IMAGE_META_COLUMNS[] = {
    {"filepath", 1}, {"mtime"},    {"width"},    {"height"},      {"aspect"},   {"country"}, {"state"},
    {"city"},        {"sublocation"}, {"poi"},   {"description"}, {"keywords"}, {"rating"},  {"date_taken"},
    {"gps_lat"},     {"gps_lon"},  {"cached_at"}, {"personal"},   {"persons"},  {"file_size"}, {"inode"},
    {"ctime_ns"},
};
// The numbers follow the order of the primary key (path, width), so a table keyed by path alone
// does not pass.
constexpr ColumnRule THUMB_META_COLUMNS[] = {{"path", 1}, {"width", 2}, {"thumb_path"}, {"cached_at"}};

// Returns whether `image_meta` has a column of this name.
bool has_column(SQLite::Database& db, const std::string& column)
{
    SQLite::Statement query{db, "PRAGMA table_info(image_meta)"};
    while (query.executeStep()) {
        if (query.getColumn(1).getString() == column) {
            return true;
        }
    }
    return false;
}

// Binds an optional integer, NULL for nothing.
void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value)
{
    if (value) {
        statement.bind(index, *value);
    } else {
        // Binding without a value sets NULL. It cannot be left out when a statement is reused:
        // reset() keeps earlier bindings, so the number of the preceding row would be written
        // again.
        statement.bind(index);
    }
}

// The stamp columns, added after the first versions of the file, in order.
constexpr const char* STAMP_COLUMNS[][2] = {
    {"file_size", "INTEGER"},
    {"inode", "INTEGER"},
    {"ctime_ns", "INTEGER"},
};

// Returns the stamp kept in a row's columns `mtime` (at `mtime_at`) and the stamp columns (from
// `stamp_at` on); nothing when one of them is NULL.
std::optional<FileStamp> stamp_from(const SQLite::Statement& row, int mtime_at, int stamp_at)
{
    // A query may return fewer columns than the stamp needs, as SELECT * does on a 17-column
    // table. With `stamp_at` 19, at least 22 columns are required.
    if (row.getColumnCount() < stamp_at + 3) {
        return std::nullopt;
    }
    // NULL has to be tested before reading, since SQLite converts it to 0 and a row without a
    // stamp would look like one with a stamp of zeros.
    for (const int column : {mtime_at, stamp_at, stamp_at + 1, stamp_at + 2}) {
        if (row.getColumn(column).isNull()) {
            return std::nullopt;
        }
    }
    return FileStamp{row.getColumn(mtime_at).getDouble(), row.getColumn(stamp_at).getInt64(),
                     row.getColumn(stamp_at + 1).getInt64(), row.getColumn(stamp_at + 2).getInt64()};
}

} // namespace

std::optional<FileStamp> stored_stamp(const SQLite::Statement& row)
{
    // In table order the path is at 0 and `mtime` at 1; the 19 shared columns fill 0 to 18, so the
    // stamp columns stand at 19, 20 and 21.
    return stamp_from(row, 1, 19);
}

namespace {

// The SQL that writes one whole row, by position.
constexpr const char* INSERT_ROW = "INSERT OR REPLACE INTO image_meta VALUES "
                                   "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

} // namespace

// One `image_meta` row, built before the lock is taken.
struct MetadataCache::Row {
    // `path` and `meta` point into the caller's item list, which must outlive the write. The two
    // list texts are owned, so the JSON work is done before the lock.
    const std::string* path;
    const ImageMeta* meta;
    std::optional<FileStamp> stamp;  // nothing: mtime 0 and no stamp, never fresh
    std::string keywords;
    std::string persons;
};

MetadataCache::MetadataCache(const std::filesystem::path& db_file) : file_{db_file}
{
    open_file();
}

void MetadataCache::open_file()
{
    // Programs that start together set up the same new file: each step waits for the others.
    retry_while_busy([&] {
        // A retry runs this whole block again, so a connection left by an earlier try is dropped
        // before the file is opened once more.
        conn_.reset();
        conn_.emplace(open_database(file_, true));
        // Taken after opening, because opening may have just created the file; renew later passes
        // it on to tell which file was found damaged.
        identity_ = cache_file_identity(file_);
        conn_->exec("PRAGMA synchronous=NORMAL");
        // Tables of another layout would take rows in the wrong places: refused before the migration
        // changes anything, and once more after it.
        require_columns(*conn_, "image_meta", IMAGE_META_COLUMNS, MissingColumns::allowed);
        // Absent columns are accepted at this point, which lets a new file and an older 17-column
        // file reach the migration. The second check no longer allows them.
        require_columns(*conn_, "thumb_meta", THUMB_META_COLUMNS, MissingColumns::allowed);
        _init_table();
        require_columns(*conn_, "image_meta", IMAGE_META_COLUMNS);
        require_columns(*conn_, "thumb_meta", THUMB_META_COLUMNS);
    });
}

void MetadataCache::renew_when_damaged(SetAsideSink told)
{
    // use_connection reads `told_` under the same mutex. An empty function turns renewal off
    // again.
    const std::lock_guard held{lock_};
    told_ = std::move(told);
}

void MetadataCache::renew(const std::string& why, std::optional<std::filesystem::path>& kept)
{
    // The two callbacks close the old connection and open the file now in place. open_file takes
    // no lock itself, which matters because the mutex is already held here and is not re-entrant.
    renew_damaged_cache(file_, identity_, why, [this] { conn_.reset(); }, [this] { open_file(); }, kept);
    // Reached only when the renewal did not throw, so a failed one is not counted. The counter is
    // atomic because renewals() reads it without the lock.
    ++renewals_;
}

void MetadataCache::use_connection(const std::function<void(SQLite::Database&)>& work)
{
    std::unique_lock held{lock_};
    if (!told_) {
        work(connection());
        return;
    }
    // The sink is copied while the lock is held, because it is called after the lock is released,
    // when another thread may be replacing `told_`.
    const SetAsideSink told = told_;
    // `held` is passed along so that the lock can be released before the sink runs; a sink may
    // then call methods of this object without blocking on itself.
    run_renewing_cache(
        held, [&] { work(connection()); },
        [this](const std::string& why, std::optional<std::filesystem::path>& kept) { renew(why, kept); }, told);
}

void MetadataCache::_init_table()
{
    SQLite::Database& db = *conn_;
    // IMMEDIATE takes the write lock before the columns are looked up. Otherwise another program
    // could add a column between has_column and ALTER TABLE, and the ALTER would fail on the
    // duplicate name. An exception before commit rolls back all steps.
    SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
    // This is the 17-column first layout even for a new file. The steps below then append 2 and 3
    // columns, so new and migrated files both end with the same 22 columns in the same order.
    db.exec("CREATE TABLE IF NOT EXISTS image_meta ("
            "filepath TEXT PRIMARY KEY, mtime REAL, width INTEGER, height INTEGER, aspect REAL, "
            "country TEXT, state TEXT, city TEXT, sublocation TEXT, poi TEXT, description TEXT, "
            "keywords TEXT, rating INTEGER, date_taken TEXT, gps_lat REAL, gps_lon REAL, cached_at REAL)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_meta_mtime ON image_meta(mtime)");
    // Added after the first version of the file, hence last; a file that has them keeps them.
    if (!has_column(db, "personal")) {
        // ADD COLUMN always appends, which keeps the positions of the existing columns. Rows
        // already there read as the default.
        db.exec("ALTER TABLE image_meta ADD COLUMN personal INTEGER DEFAULT 0");
    }
    if (!has_column(db, "persons")) {
        db.exec("ALTER TABLE image_meta ADD COLUMN persons TEXT DEFAULT ''");
    }
    // The stamp of the photo file; older rows have none and count as stale.
    for (const auto& [name, type] : STAMP_COLUMNS) {
        if (!has_column(db, name)) {
            // Names and types cannot be bound as parameters, so they are joined into the text;
            // both come from the constant table above.
            db.exec(std::string{"ALTER TABLE image_meta ADD COLUMN "} + name + " " + type);
        }
    }
    // The key is the pair, so one photo can have a row for each width.
    db.exec("CREATE TABLE IF NOT EXISTS thumb_meta ("
            "path TEXT NOT NULL, width INTEGER NOT NULL, thumb_path TEXT NOT NULL, cached_at REAL, "
            "PRIMARY KEY (path, width))");
    transaction.commit();
}

SQLite::Database& MetadataCache::connection()
{
    // The connection is absent after close(), and also after a renewal whose new file could not be
    // opened.
    if (!conn_) {
        throw std::logic_error("the metadata cache is closed");
    }
    return *conn_;
}

void MetadataCache::close() noexcept
{
    const std::lock_guard held{lock_};
    conn_.reset();
}

std::optional<CachedMeta> MetadataCache::get_cached_meta(const std::string& filepath, const FileStamp& now)
{
    std::optional<CachedMeta> found;
    use_connection([&](SQLite::Database& db) {
        // The work may run a second time on a new file, so a result from the first run must not
        // survive.
        found.reset();
        SQLite::Statement query{db,
                                "SELECT mtime, width, height, country, state, city, sublocation, poi, keywords, "
                                "description, rating, date_taken, gps_lat, gps_lon, file_size, inode, ctime_ns "
                                "FROM image_meta WHERE filepath = ?"};
        query.bind(1, filepath);
        if (!query.executeStep()) {
            return;
        }
        // Positions follow the SELECT list here, not the table: `mtime` is at 0 and the stamp
        // columns at 14 to 16.
        const std::optional<FileStamp> stored = stamp_from(query, 0, 14);
        if (!stored || !still_current(*stored, now)) {
            return;
        }
        CachedMeta meta;
        // A NULL in one of these columns reads as 0 or as the empty text, not as an error.
        meta.w = query.getColumn(1).getInt();
        meta.h = query.getColumn(2).getInt();
        meta.country = query.getColumn(3).getString();
        meta.state = query.getColumn(4).getString();
        meta.city = query.getColumn(5).getString();
        meta.sublocation = query.getColumn(6).getString();
        meta.poi = query.getColumn(7).getString();
        meta.keywords = parse_json_list(query.getColumn(8));
        meta.description = query.getColumn(9).getString();
        meta.rating = query.getColumn(10).getInt();
        meta.date = query.getColumn(11).getString();
        meta.gps_lat = query.getColumn(12).getDouble();
        meta.gps_lon = query.getColumn(13).getDouble();
        // Assigned last, so an exception from a list column leaves no half-filled record behind.
        found = std::move(meta);
    });
    return found;
}

void MetadataCache::store_batch(const std::vector<MetaItem>& items, MissingFile missing)
{
    const double cached_at = now_seconds();
    std::vector<Row> rows;
    rows.reserve(items.size());
    // The binding must stay a reference: the rows keep the addresses of `path` and `meta`, and
    // those of a copy would dangle after the iteration.
    for (const auto& [path, meta] : items) {
        // The files are examined before the lock is taken, so slow storage does not hold up other
        // users of the connection.
        auto stamp = file_stamp(path);
        if (!stamp && missing == MissingFile::skip) {
            continue;
        }
        rows.push_back(Row{&path, &meta, stamp, json_list_text(meta.keywords), json_list_text(meta.persons)});
    }
    write_rows(rows, cached_at);
}

void MetadataCache::store_batch_at(const std::vector<MetaItem>& items,
                                   const std::vector<std::optional<FileStamp>>& stamps)
{
    // Checked before anything is written, so a mismatch stores no part of the batch.
    if (items.size() != stamps.size()) {
        throw std::invalid_argument("store_batch_at needs one file stamp per item");
    }
    const double cached_at = now_seconds();
    std::vector<Row> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With the stamps {s, nothing, t}, items 0 and 2 are written; an earlier row of item 1
        // stays as it was.
        if (stamps[i]) {
            rows.push_back(Row{&items[i].first, &items[i].second, stamps[i], json_list_text(items[i].second.keywords),
                               json_list_text(items[i].second.persons)});
        }
    }
    write_rows(rows, cached_at);
}

void MetadataCache::write_rows(const std::vector<Row>& rows, double cached_at)
{
    // Returns before the connection is touched, so an empty batch raises nothing even on a closed
    // cache.
    if (rows.empty()) {
        return;
    }
    use_connection([&](SQLite::Database& db) {
        // Taking the write lock at the start puts the wait for another writer before the first
        // row. If a later insert throws, the whole batch is rolled back.
        SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
        SQLite::Statement insert{db, INSERT_ROW};
        for (const Row& row : rows) {
            const ImageMeta& meta = *row.meta;
            // Parameters count from 1 and result columns from 0, so parameter 12 here is column 11
            // of a SELECT *. The order must match the table, as the INSERT names no columns.
            insert.bind(1, *row.path);
            // The 0.0 alone does not mark the row as stale; the NULLs bound at 20 to 22 make
            // stamp_from return nothing.
            insert.bind(2, row.stamp ? row.stamp->mtime : 0.0);
            insert.bind(3, meta.w);
            insert.bind(4, meta.h);
            insert.bind(5, meta.aspect);
            insert.bind(6, meta.country);
            insert.bind(7, meta.state);
            insert.bind(8, meta.city);
            insert.bind(9, meta.sublocation);
            insert.bind(10, meta.poi);
            insert.bind(11, meta.description);
            insert.bind(12, row.keywords);
            insert.bind(13, meta.rating);
            insert.bind(14, meta.date);
            insert.bind(15, meta.gps_lat);
            insert.bind(16, meta.gps_lon);
            insert.bind(17, cached_at);
            insert.bind(18, meta.personal);
            insert.bind(19, row.persons);
            bind_optional(insert, 20, row.stamp ? std::optional{row.stamp->size} : std::nullopt);
            bind_optional(insert, 21, row.stamp ? std::optional{row.stamp->inode} : std::nullopt);
            bind_optional(insert, 22, row.stamp ? std::optional{row.stamp->ctime_ns} : std::nullopt);
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
        }
        transaction.commit();
    });
}

void MetadataCache::store_thumb_path(const std::string& filepath, int width, const std::string& thumb_path)
{
    store_thumb_paths({ThumbEntry{filepath, width, thumb_path}});
}

void MetadataCache::store_thumb_paths(const std::vector<ThumbEntry>& entries)
{
    if (entries.empty()) {
        return;
    }
    const double cached_at = now_seconds();
    use_connection([&](SQLite::Database& db) {
        SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
        // A row with the same path and width is replaced; other widths of the photo are left
        // alone.
        SQLite::Statement insert{db, "INSERT OR REPLACE INTO thumb_meta (path, width, thumb_path, cached_at) "
                                     "VALUES (?, ?, ?, ?)"};
        for (const ThumbEntry& entry : entries) {
            insert.bind(1, entry.path);
            insert.bind(2, entry.width);
            insert.bind(3, entry.thumb_path);
            insert.bind(4, cached_at);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    });
}

bool MetadataCache::has_meta_row(const std::string& filepath)
{
    bool found = false;
    use_connection([&](SQLite::Database& db) {
        SQLite::Statement query{db, "SELECT 1 FROM image_meta WHERE filepath = ?"};
        query.bind(1, filepath);
        found = query.executeStep();
    });
    return found;
}

namespace {

// Returns the number that `sql` (a count) answers on `cache`'s connection.
std::int64_t count_of(MetadataCache& cache, const char* sql)
{
    std::int64_t count = 0;
    cache.use_connection([&](SQLite::Database& db) {
        SQLite::Statement query{db, sql};
        // Assigned rather than added to, so a repeated run gives the count of the new file.
        count = query.executeStep() ? query.getColumn(0).getInt64() : 0;
    });
    return count;
}

} // namespace

std::int64_t MetadataCache::count_cached()
{
    return count_of(*this, "SELECT COUNT(*) FROM image_meta");
}

std::int64_t MetadataCache::count_thumbs()
{
    return count_of(*this, "SELECT COUNT(*) FROM thumb_meta");
}

std::vector<std::string> MetadataCache::all_meta_paths()
{
    std::vector<std::string> paths;
    use_connection([&](SQLite::Database& db) {
        // Without this, paths gathered before the damage was met would be mixed with those of the
        // new file.
        paths.clear();
        SQLite::Statement query{db, "SELECT filepath FROM image_meta"};
        while (query.executeStep()) {
            paths.push_back(query.getColumn(0).getString());
        }
    });
    return paths;
}

std::vector<ThumbEntry> MetadataCache::all_thumb_entries()
{
    std::vector<ThumbEntry> entries;
    use_connection([&](SQLite::Database& db) {
        // Starts over for the same reason as the path list: the work may run twice.
        entries.clear();
        SQLite::Statement query{db, "SELECT path, width, thumb_path FROM thumb_meta"};
        while (query.executeStep()) {
            entries.push_back(ThumbEntry{query.getColumn(0).getString(), query.getColumn(1).getInt(),
                                         query.getColumn(2).getString()});
        }
    });
    return entries;
}

void MetadataCache::delete_meta(const std::vector<std::string>& filepaths)
{
    if (filepaths.empty()) {
        return;
    }
    use_connection([&](SQLite::Database& db) {
        SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
        SQLite::Statement remove{db, "DELETE FROM image_meta WHERE filepath = ?"};
        for (const auto& path : filepaths) {
            remove.bind(1, path);
            // A path without a row matches nothing and is no error.
            remove.exec();
            remove.reset();
        }
        transaction.commit();
    });
}

void MetadataCache::delete_thumbs(const std::vector<std::pair<std::string, int>>& keys)
{
    if (keys.empty()) {
        return;
    }
    use_connection([&](SQLite::Database& db) {
        SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
        // Both parts must match, so deleting width 600 keeps the photo's thumbnail row for width
        // 300.
        SQLite::Statement remove{db, "DELETE FROM thumb_meta WHERE path = ? AND width = ?"};
        for (const auto& [path, width] : keys) {
            remove.bind(1, path);
            remove.bind(2, width);
            remove.exec();
            remove.reset();
        }
        transaction.commit();
    });
}

} // namespace suite
