#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>

namespace suite {

// How long a connection waits for another connection's lock before it gives up.
inline constexpr int SQLITE_BUSY_TIMEOUT_MS = 5000;

// Opens a SQLite file for reading and writing, creating it (and its folder) when missing, with the
// 5 s busy time-out and, when `write_ahead_log` is set, write-ahead logging so readers in other
// processes are never blocked by a long write. Another connection's lock is waited out for the
// busy time-out in every step, the switch to write-ahead logging too. The connection may be used
// from any thread as long as its owner serialises the calls. Throws SQLite::Exception or
// std::filesystem::filesystem_error.
[[nodiscard]] SQLite::Database open_database(const std::filesystem::path& file, bool write_ahead_log);

} // namespace suite
