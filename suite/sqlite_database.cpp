#include "suite/sqlite_database.hpp"

#include "suite/busy_retry.hpp"

#include <optional>

namespace suite {

SQLite::Database open_database(const std::filesystem::path& file, bool write_ahead_log)
{
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::optional<SQLite::Database> db;
    // The switch to write-ahead logging reads the file's header and then writes it; SQLite does
    // not wait for a lock another connection took in between (another program creating the same
    // new file), so it is tried again, on a new connection, within the busy time.
    retry_while_busy([&] {
        db.reset();
        db.emplace(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
                   SQLITE_BUSY_TIMEOUT_MS);
        if (write_ahead_log) {
            db->exec("PRAGMA journal_mode=WAL");
        }
    });
    return std::move(*db);
}

} // namespace suite
