#pragma once

#include "suite/cache/file_stamp.hpp"
#include "suite/cache/image_meta.hpp"
#include "suite/cache_file.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The number of columns of `image_meta`: the 19 of the shared row, then the stamp of the photo
// file (`file_size`, `inode`, `ctime_ns`; NULL in rows stored before them, which never count as
// fresh).
inline constexpr int IMAGE_META_COLUMN_COUNT = 22;

// What store_batch does with a photo whose stamp cannot be read.
enum class MissingFile {
    store_with_zero_mtime,  // store the row with mtime 0 and no stamp, so it never counts as fresh
    skip,                   // store nothing for it
};

// A photo path and its record, as the readers hand them to store_batch.
using MetaItem = std::pair<std::string, ImageMeta>;

// One connection to imagecache.db, the metadata and thumbnail index that Tagmend and the photo
// browser share: tables `image_meta` (IMAGE_META_COLUMN_COUNT columns, by position) and
// `thumb_meta`, write-ahead logging, synchronous NORMAL, a 5 s busy time-out, every value bound. Any thread may call any
// method: one mutex makes each use of the connection exclusive and is held only around the
// statements. Errors of SQLite (SQLite::Exception), such as another connection keeping its
// write lock past the busy time-out, reach the caller; once renew_when_damaged is called, a file
// that a statement finds damaged is set aside and made anew instead.
class MetadataCache {
public:
    // Receives the copy of a damaged file that was set aside (see renew_when_damaged).
    using SetAsideSink = std::function<void(const std::filesystem::path& kept)>;

    // Opens (creating when missing) the file and brings its schema up to date in one
    // transaction that changes nothing when any step fails: a file from before the `personal`
    // and `persons` columns, or before the stamp columns, gains them at the end of `image_meta`
    // (its rows then have no stamp). Throws SQLite::Exception, suite::WrongSchemaError (tables of
    // another layout) or std::filesystem::filesystem_error; suite::open_cache_file sets a damaged
    // file aside.
    explicit MetadataCache(const std::filesystem::path& db_file);
    MetadataCache(const MetadataCache&) = delete;
    MetadataCache& operator=(const MetadataCache&) = delete;

    // Returns the cached fields of `filepath` when its row exists and is fresh: its stamp is
    // still_current against `now` (the file's stamp, just read). Returns nothing for a missing or
    // stale row and for a row without a stamp. A list column that is not JSON throws
    // nlohmann::json::exception.
    [[nodiscard]] std::optional<CachedMeta> get_cached_meta(const std::string& filepath, const FileStamp& now);

    // Stores one row per item in one transaction, each replacing any earlier row of its path
    // whole: the file's stamp is read now (mtime 0 and no stamp, or the item skipped, when it
    // cannot be, as `missing` says), `cached_at` is the time of the call. For what the caller
    // knows the file holds now (it just wrote it); a read stores with store_batch_at. An empty
    // list touches nothing.
    void store_batch(const std::vector<MetaItem>& items, MissingFile missing = MissingFile::store_with_zero_mtime);

    // Stores one row per item like store_batch, with the stamp the caller read before ExifTool
    // read the photo (so a photo rewritten meanwhile looks stale): `stamps[i]` belongs to
    // `items[i]`; an item whose stamp is nothing is skipped. Throws std::invalid_argument when
    // the two lists differ in length.
    void store_batch_at(const std::vector<MetaItem>& items, const std::vector<std::optional<FileStamp>>& stamps);

    // Records (or replaces) the thumbnail file of a photo and width, stamped with the time now.
    void store_thumb_path(const std::string& filepath, int width, const std::string& thumb_path);

    // Records (or replaces) the thumbnail files of `entries` in one transaction, stamped with the
    // time now; an empty list writes nothing.
    void store_thumb_paths(const std::vector<ThumbEntry>& entries);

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

    // From now on, when a statement of this object (or of use_connection) finds the file damaged
    // (SQLite's "malformed" or "not a database"), the connection is closed, the file is set aside
    // with its companions (set_damaged_cache_aside: left where it is when another program has
    // already made it anew), a new file is opened and the statements run once more there; `told`
    // then receives the copy, once per file set aside, on the thread that found the damage and
    // without the lock held. A file that cannot be set aside leaves the old one open and throws
    // DatabaseFileError. Without this call such errors reach the caller as they are.
    void renew_when_damaged(SetAsideSink told);

    // Returns the path of the cache file, as it was opened.
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

    // Returns how many times this object went over to a file made anew, so a caller can tell
    // that the rows it read or wrote before are gone.
    [[nodiscard]] std::size_t renewals() const noexcept { return renewals_.load(); }

    // Runs `work` on the connection under the lock; when renewal is on and `work` fails because
    // the file is damaged, runs it once more on the new file, so `work` must start over (drop
    // what it gathered before). Throws what `work` throws, and std::logic_error when closed.
    void use_connection(const std::function<void(SQLite::Database&)>& work);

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

    // Writes the rows in one transaction, each with `cached_at`.
    void write_rows(const std::vector<Row>& rows, double cached_at);

    // Creates the tables and index and adds the columns a file lacks, in one transaction.
    void _init_table();

    // Opens the file, brings its schema up to date and notes which file it is. Lock held (or
    // the constructor).
    void open_file();

    // Closes the damaged file, sets it aside into `kept` (nothing when another program made it
    // anew already) and opens the file now there (why: the error that showed the damage). Lock
    // held. Throws as renew_when_damaged says; a new file that cannot be opened leaves the object
    // closed and throws, `kept` set all the same.
    void renew(const std::string& why, std::optional<std::filesystem::path>& kept);

    std::filesystem::path file_;
    std::optional<CacheFileIdentity> identity_;  // the file the connection opened
    std::optional<SQLite::Database> conn_;
    SetAsideSink told_;                          // empty: no renewal
    std::atomic<std::size_t> renewals_{0};
    std::mutex lock_;
};

// Returns the stamp stored in the `image_meta` row `row` stands on, read by position from a
// query of all its columns ("SELECT *"); nothing for a row stored without one.
[[nodiscard]] std::optional<FileStamp> stored_stamp(const SQLite::Statement& row);

} // namespace suite
