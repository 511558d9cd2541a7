#pragma once

#include "suite/cache_file.hpp"

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace suite {

// The table `corrupt_images` of `corrupt_images.db`, shared by Ortelo and Vistaro: one row per
// photo path that a program failed to open (path, first detection date in UTC, size, and an
// acknowledged flag the programs never set). The file uses write-ahead logging and a 5 s busy
// time-out, so two programs can write it at once.
class CorruptImageStore {
public:
    // Receives the copy of a damaged file that was set aside after the store was opened.
    using SetAsideSink = std::function<void(const std::filesystem::path& kept)>;

    // Opens (creating when missing) the file and its table; an existing table of the same layout
    // is used as found. A damaged file, or one whose table has another layout, is set aside (see
    // open_cache_file) and made anew: set_aside() then names the copy. A file that add() or
    // use_connection() later finds damaged is set aside and made anew the same way, and `told` receives the copy.
    // Throws DatabaseFileError.
    explicit CorruptImageStore(const std::filesystem::path& file, SetAsideSink told = {});

    // Records one path with its size (NULL when none); a path already present keeps its row. A
    // file found damaged is set aside and made anew, and the row goes into the new one. Throws
    // SQLite::Exception (e.g. when another program holds the file longer than the busy time-out)
    // or DatabaseFileError (a damaged file that cannot be moved or made anew).
    void add(const std::string& filepath, std::optional<std::uintmax_t> file_size);

    // Runs a program's own statements, `work`, on the connection under the store's lock. When
    // they find the file damaged, it is set aside and made anew, `told` receives the copy, and
    // `work` runs once more on the new file. Throws what `work` throws there, SQLite::Exception,
    // or DatabaseFileError as add() does.
    void use_connection(const std::function<void(SQLite::Database&)>& work);

    // Returns the connection as it is, for statements that need no renewal (hold lock() around
    // them). Throws DatabaseFileError when a damaged file was set aside and no new one could be
    // opened yet.
    [[nodiscard]] SQLite::Database& connection();
    // Returns the lock that guards the connection.
    [[nodiscard]] std::mutex& lock() noexcept { return lock_; }
    // Returns the copy of a damaged file that opening set aside; nothing when the file was usable.
    [[nodiscard]] const std::optional<std::filesystem::path>& set_aside() const noexcept { return set_aside_; }

private:
    // Opens the file and makes its table, waiting out another program's set-up. Holds no
    // connection when it throws.
    void open_file();

    std::filesystem::path file_;
    std::optional<SQLite::Database> db_;  // open, unless a damaged file could not be made anew yet
    std::optional<CacheFileIdentity> identity_;  // the file db_ opened
    std::optional<std::filesystem::path> set_aside_;
    SetAsideSink told_;
    std::mutex lock_;
};

// Returns the sentence that tells the user that the damaged list of damaged photos `file` was set
// aside as `kept` and made anew.
[[nodiscard]] std::string corrupt_list_set_aside_notice(const std::filesystem::path& file,
                                                        const std::filesystem::path& kept);

// The corrupt-image registry of one program: callers drop paths into an unbounded queue and
// return at once; one detached writer thread moves them into the store in the order flagged.
// The store is opened on the first path. A path the store does not take (it cannot be opened,
// or refuses the row: locked, full disk) is held in memory and tried again, in order, before the
// next path flagged, and every 2 s while no path comes; each failure of a path flagged is told to
// the failure sink (the tries in between tell nothing). A path whose file exists but
// cannot be examined is dropped. A damaged file set aside when the store opens is told to the
// notice sink. Held paths are lost when the process ends.
class CorruptImageRegistry {
public:
    // Makes a registry whose store lives in the file `db_file()` names (asked when the store is
    // opened). Nothing is started or opened here.
    explicit CorruptImageRegistry(std::function<std::filesystem::path()> db_file);

    // Makes a registry that records into the store `store()` hands out, asked for each path on
    // the writer thread (it throws when the store cannot be had: that path is dropped), so a
    // program can share one store between the registry and its own listings.
    explicit CorruptImageRegistry(std::function<CorruptImageStore&()> store);

    // Starts the writer thread (detached, for the life of the process); later calls do nothing.
    void start_writer();

    // Sets who is told (on the writer thread) that opening the store set a damaged file aside;
    // a notice from before is handed over at once. Only the registry that opens its own store
    // (made with a file) tells.
    void set_notice_sink(std::function<void(const std::string& notice)> sink);

    // Sets who is told (on the writer thread, with the exception) each time the store does not
    // take a path; empty: nobody.
    void set_failure_sink(std::function<void(const std::exception_ptr& error)> sink);

    // Queues a path for recording; never blocks on the database, never throws.
    void flag(std::string filepath) noexcept;

    // Waits until every path flagged so far was handled (written, held or dropped) or the limit
    // passed; returns whether the queue was drained. For tests and orderly ends.
    bool wait_until_idle(std::chrono::milliseconds limit) const;

private:
    struct Shared;
    // Shared with the writer thread, which outlives the registry object when the process ends.
    std::shared_ptr<Shared> shared_;
};

} // namespace suite
