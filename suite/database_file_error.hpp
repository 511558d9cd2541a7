#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace suite {

// What kept a program from using one of its SQLite files, as the user is told.
enum class DatabaseFault {
    damaged,  // not a database, malformed, or tables of another layout
    locked,   // another connection held the lock this one needed
    full,     // the disk (or the user's quota) that holds the file has no room left
    other,    // anything else: no access, a read-only folder, an input/output error
};

// A SQLite file whose tables are not those the program works with (a table or column missing,
// misplaced or of another kind). Counts as a damaged file.
class WrongSchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the fault of the exception being handled: SQLite's errors by their code ("file is not
// a database" and "database disk image is malformed" damaged, "database is locked" locked,
// "database or disk is full" full), WrongSchemaError damaged, a file-system error ENOSPC or
// EDQUOT full, everything else other. Call inside a catch block only.
[[nodiscard]] DatabaseFault current_database_fault() noexcept;

// A SQLite file that cannot be used, told in plain words: what() names the file and says what is
// wrong with it (a read-only folder or file as such), in a sentence a window can show as it is.
// Copyable.
class DatabaseFileError : public std::runtime_error {
public:
    // The error for `file` with `fault`; `detail` is the text of the error behind it (SQLite's own).
    DatabaseFileError(const std::filesystem::path& file, DatabaseFault fault, const std::string& detail);

    // Returns the kind of trouble.
    [[nodiscard]] DatabaseFault fault() const noexcept { return fault_; }

private:
    DatabaseFault fault_;
};

// Returns the DatabaseFileError for `file` of the exception being handled (a DatabaseFileError
// is returned as it is): its fault is that of current_database_fault, except that SQLite's
// input/output error counts as full when the disk that holds the file has no room left for what
// SQLite writes beside it. Call inside a catch block only.
[[nodiscard]] DatabaseFileError current_database_error(const std::filesystem::path& file);

} // namespace suite
