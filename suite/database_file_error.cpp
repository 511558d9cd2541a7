#include "suite/database_file_error.hpp"

#include "platform/disk_room.hpp"
#include "platform/error_text.hpp"
#include "platform/write_access.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace suite {

namespace {

// Returns the fault of a SQLite result code (primary or extended).
DatabaseFault fault_of_code(int code) noexcept
{
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return DatabaseFault::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseFault::locked;
    case SQLITE_FULL:
        return DatabaseFault::full;
    default:
        return DatabaseFault::other;
    }
}

// The room SQLite needs beside a file to take a write: its shared-memory index (32 KiB) and the
// first frames of its write-ahead log.
inline constexpr std::uintmax_t SQLITE_WRITE_ROOM_BYTES = 64 * 1024;

// Returns whether the exception being handled is SQLite's input/output error, or its "unable to
// open" (a companion file that cannot be made). Call inside a catch block only.
bool current_io_error() noexcept
{
    try {
        throw;
    } catch (const SQLite::Exception& error) {
        const int code = error.getExtendedErrorCode() >= 0 ? error.getExtendedErrorCode() : error.getErrorCode();
        return (code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN;
    } catch (...) {
        return false;
    }
}

// Returns, in plain words, that `file` (shown as `name`) cannot be written because its folder or the
// file itself is read-only; "" when the file system lets both be written (or cannot say). SQLite
// writes its journal beside the file, so a read-only folder keeps it from every write.
std::string read_only_text(const std::filesystem::path& file, const std::string& name)
{
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (platform::refuses_writing(folder)) {
        return "The folder is read-only, so the file " + name + " cannot be written: " + folder.string();
    }
    if (platform::refuses_writing(file)) {
        return "The file " + name + " is read-only, so it cannot be written";
    }
    return {};
}

// Returns the sentence that tells the user what is wrong with `file`.
std::string fault_text(const std::filesystem::path& file, DatabaseFault fault, const std::string& detail)
{
    const std::string name = "\"" + file.string() + "\"";
    switch (fault) {
    case DatabaseFault::damaged:
        return "The file " + name + " is damaged (" + detail + ").";
    case DatabaseFault::locked:
        // No time is named: SQLite gives up at once in some lock changes, after the busy time-out
        // in the others, and the error does not say which.
        return "The file " + name + " is locked by another program that is using it.";
    case DatabaseFault::full:
        return "The disk that holds " + name + " is full (" + detail + ").";
    case DatabaseFault::other:
        if (const std::string read_only = read_only_text(file, name); !read_only.empty()) {
            return read_only + " (" + detail + ").";
        }
        break;
    }
    return "The file " + name + " cannot be used: " + detail + ".";
}

} // namespace

DatabaseFault current_database_fault() noexcept
{
    try {
        throw;
    } catch (const DatabaseFileError& error) {
        return error.fault();
    } catch (const SQLite::Exception& error) {
        return fault_of_code(error.getExtendedErrorCode() >= 0 ? error.getExtendedErrorCode() : error.getErrorCode());
    } catch (const WrongSchemaError&) {
        return DatabaseFault::damaged;
    } catch (const std::system_error& error) {
        const int code = error.code().value();
        const bool generic = error.code().category() == std::generic_category() ||
                             error.code().category() == std::system_category();
        return generic && (code == ENOSPC || code == EDQUOT) ? DatabaseFault::full : DatabaseFault::other;
    } catch (...) {
        return DatabaseFault::other;
    }
}

DatabaseFileError::DatabaseFileError(const std::filesystem::path& file, DatabaseFault fault, const std::string& detail)
    : std::runtime_error{fault_text(file, fault, detail)}, fault_{fault}
{
}

DatabaseFileError current_database_error(const std::filesystem::path& file)
{
    try {
        throw;
    } catch (const DatabaseFileError& error) {
        return error;
    } catch (...) {
        DatabaseFault fault = current_database_fault();
        // SQLite keeps the system's error to itself: an input/output error on a disk with no room
        // left for what SQLite writes beside the file (a -shm or -wal that cannot grow) is the full disk.
        if (fault == DatabaseFault::other && current_io_error()) {
            std::filesystem::path folder = file.parent_path();
            if (platform::disk_is_full(folder.empty() ? std::filesystem::path{"."} : folder, SQLITE_WRITE_ROOM_BYTES)) {
                fault = DatabaseFault::full;
            }
        }
        return DatabaseFileError{file, fault, platform::current_error_text()};
    }
}

} // namespace suite
