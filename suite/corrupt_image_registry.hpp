#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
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
    // Opens (creating when missing) the file and its table; an existing table is used as found.
    // Throws SQLite::Exception or std::filesystem::filesystem_error.
    explicit CorruptImageStore(const std::filesystem::path& file);

    // Records one path with its size (NULL when none); a path already present keeps its row.
    // Throws SQLite::Exception (e.g. when another program holds the file longer than the
    // busy time-out).
    void add(const std::string& filepath, std::optional<std::uintmax_t> file_size);

    // Returns the connection, for a program's own statements (hold lock() around them).
    [[nodiscard]] SQLite::Database& connection() noexcept { return db_; }
    // Returns the lock that guards the connection.
    [[nodiscard]] std::mutex& lock() noexcept { return lock_; }

private:
    SQLite::Database db_;
    std::mutex lock_;
};

// The corrupt-image registry of one program: callers drop paths into an unbounded queue and
// return at once; one detached writer thread moves them into the store in the order flagged.
// The store is opened on the first path; when it cannot be opened, that path is dropped and the
// next path tries again. Every failure only loses the path concerned; nothing is reported.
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

    // Queues a path for recording; never blocks on the database, never throws.
    void flag(std::string filepath) noexcept;

    // Waits until every path flagged so far was handled (written or dropped) or the limit
    // passed; returns whether the queue was drained. For tests and orderly ends.
    bool wait_until_idle(std::chrono::milliseconds limit) const;

private:
    struct Shared;
    // Shared with the writer thread, which outlives the registry object when the process ends.
    std::shared_ptr<Shared> shared_;
};

} // namespace suite
