#include "suite/sqlite_database.hpp"

namespace suite {

SQLite::Database open_database(const std::filesystem::path& file, bool write_ahead_log)
{
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    SQLite::Database db{file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
                        SQLITE_BUSY_TIMEOUT_MS};
    if (write_ahead_log) {
        db.exec("PRAGMA journal_mode=WAL");
    }
    return db;
}

} // namespace suite
