#pragma once

#include "suite/cache/image_meta.hpp"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace suite {

// The name of the shared metadata cache file in the data folder.
inline constexpr const char* IMAGE_CACHE_FILE_NAME = "imagecache.db";

// A row of `thumb_meta`: which thumbnail file was made for which photo and width.
struct ThumbEntry {
    std::string path;        // the photo's path key
    int width = 0;           // the width that was asked for
    std::string thumb_path;  // full path of the thumbnail JPEG

    friend bool operator==(const ThumbEntry&, const ThumbEntry&) = default;
};

// What store_batch does with a photo whose modification time cannot be read.
enum class MissingFile {
    store_with_zero_mtime,  // store the row with mtime 0, so it never counts as fresh
    skip,                   // store nothing for it
};

// A photo path and its record, as the readers hand them to store_batch.
using MetaItem = std::pair<std::string, ImageMeta>;

// One connection to imagecache.db, the metadata and thumbnail index that Tagmend and the photo
// browser share: tables `image_meta` (19 columns, by position) and `thumb_meta`, write-ahead
// logging, synchronous NORMAL, a 5 s busy time-out, every value bound. Any thread may call any
// method: one mutex makes each use of the connection exclusive and is held only around the
// statements. Errors of SQLite (SQLite::Exception), such as another connection keeping its
// write lock past the busy time-out, reach the caller.
class MetadataCache {
public:
    // Opens (creating when missing) the file and brings its schema up to date in one
    // transaction: a file from before the `personal` and `persons` columns gains them at the
    // end of `image_meta`. Throws SQLite::Exception, suite::WrongSchemaError (tables of another
    // layout) or std::filesystem::filesystem_error; suite::open_cache_file sets a damaged file aside.
    explicit MetadataCache(const std::filesystem::path& db_file);
    MetadataCache(const MetadataCache&) = delete;
    MetadataCache& operator=(const MetadataCache&) = delete;

    // Returns the cached fields of `filepath` when its row exists and is fresh: the stored mtime
    // differs from `mtime` (the file's current modification time, just read) by strictly less
    // than 1.0 second. Returns nothing for a missing or stale row. A list column that is not
    // JSON throws nlohmann::json::exception.
    [[nodiscard]] std::optional<CachedMeta> get_cached_meta(const std::string& filepath, double mtime);

    // Stores one row per item in one transaction, each replacing any earlier row of its path
    // whole: the file's modification time is read now (0, or the item skipped, when it cannot
    // be, as `missing` says), `cached_at` is the time of the call. An empty list touches nothing.
    void store_batch(const std::vector<MetaItem>& items, MissingFile missing = MissingFile::store_with_zero_mtime);

    // Stores one row per item like store_batch, with the modification time the caller read
    // (before ExifTool read the photo) instead of the time now: `mtimes[i]` belongs to
    // `items[i]`; an item whose time is nothing is skipped. Throws std::invalid_argument when the
    // two lists differ in length.
    void store_batch_at(const std::vector<MetaItem>& items, const std::vector<std::optional<double>>& mtimes);

    // Records (or replaces) the thumbnail file of a photo and width, stamped with the time now.
    void store_thumb_path(const std::string& filepath, int width, const std::string& thumb_path);

    // Returns whether `filepath` has an `image_meta` row, fresh or stale.
    [[nodiscard]] bool has_meta_row(const std::string& filepath);

    // Returns the number of `image_meta` rows.
    [[nodiscard]] std::int64_t count_cached();

    // Returns the number of `thumb_meta` rows.
    [[nodiscard]] std::int64_t count_thumbs();

    // Returns the path of every `image_meta` row, in no promised order.
    [[nodiscard]] std::vector<std::string> all_meta_paths();

    // Returns every `thumb_meta` row, in no promised order.
    [[nodiscard]] std::vector<ThumbEntry> all_thumb_entries();

    // Deletes the `image_meta` rows of these paths in one transaction; an empty list does nothing.
    void delete_meta(const std::vector<std::string>& filepaths);

    // Deletes the `thumb_meta` rows of these (path, width) pairs in one transaction; an empty
    // list does nothing.
    void delete_thumbs(const std::vector<std::pair<std::string, int>>& keys);

    // Closes the connection; later calls throw std::logic_error. A second call does nothing.
    void close() noexcept;

    // Returns the connection, for a program's own statements on the shared tables; hold lock()
    // around them and call no method of this object meanwhile. Throws std::logic_error when closed.
    [[nodiscard]] SQLite::Database& connection();

    // Returns the mutex that guards the connection (not re-entrant).
    [[nodiscard]] std::mutex& lock() noexcept { return lock_; }

private:
    // One `image_meta` row ready to be written.
    struct Row;

    // Writes the rows in one transaction, each stamped with `cached_at`.
    void write_rows(const std::vector<Row>& rows, double cached_at);

    // Creates the tables and index and adds the columns a file lacks, in one transaction.
    void _init_table();

    std::optional<SQLite::Database> conn_;
    std::mutex lock_;
};

} // namespace suite
