#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>

namespace testing_kit {

// The ways a test damages one of the programs' SQLite files.
enum class Damage {
    garbage,       // bytes that are no database at all
    malformed,     // a database whose first page (the table list) is overwritten
    wrong_schema,  // a sound database (write-ahead-log mode) whose tables of the programs' names have other columns
    inside,        // the database already at the path, its header and first pages sound and the 6,000 bytes from
                   // offset 12,288 overwritten (pages past the table list: in a cache, an index and a table)
};

// Returns the name of a damage for failure messages ("garbage", ...).
[[nodiscard]] std::string damage_name(Damage damage);

// Writes a damaged file at `file` (replacing what is there; `inside` damages the database there,
// which must hold at least five pages, after folding its write-ahead log in); returns its bytes.
// Throws std::runtime_error when `inside` leaves a file that SQLite's integrity check passes.
std::string write_damaged_database(const std::filesystem::path& file, Damage damage);

// Another program's connection that holds `file` locked for the object's life: exclusive locking
// mode and an exclusive transaction, so no other connection can read or write it, even in
// write-ahead-log mode.
class DatabaseHold {
public:
    // Opens `file` (which must exist), takes its lock and begins the exclusive transaction.
    explicit DatabaseHold(const std::filesystem::path& file);
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;
    // Rolls the transaction back and lets the file go.
    ~DatabaseHold();

private:
    SQLite::Database db_;
};

} // namespace testing_kit
