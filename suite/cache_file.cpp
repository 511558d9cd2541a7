#include "suite/cache_file.hpp"

#include "platform/error_text.hpp"
#include "platform/set_aside.hpp"
#include "suite/database_file_error.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <array>
#include <system_error>

#include <sys/stat.h>

namespace suite {

namespace {

namespace fs = std::filesystem;

// The files SQLite keeps beside a database in write-ahead-log mode; they belong to it.
constexpr std::array<const char*, 2> COMPANIONS{"-wal", "-shm"};

// Returns whether the failure being handled says the file itself cannot serve as the cache: it is
// damaged, or a schema statement failed on tables of another layout (SQLite's plain error). Call
// inside a catch block only.
bool unusable_file() noexcept
{
    try {
        throw;
    } catch (const SQLite::Exception& error) {
        const int code = error.getExtendedErrorCode() >= 0 ? error.getExtendedErrorCode() : error.getErrorCode();
        if ((code & 0xff) == SQLITE_ERROR) {
            return true;
        }
    } catch (...) {
    }
    return current_database_fault() == DatabaseFault::damaged;
}

// Moves `file` and its companions aside; returns the main copy. Throws DatabaseFileError (damaged,
// with `why` and the reason) when the file cannot be moved.
fs::path move_aside(const fs::path& file, const std::string& why)
{
    fs::path kept;
    try {
        kept = platform::set_aside(file, "damaged");
        for (const char* suffix : COMPANIONS) {
            const fs::path companion{file.string() + suffix};
            std::error_code missing;
            if (fs::exists(fs::symlink_status(companion, missing))) {
                fs::rename(companion, fs::path{kept.string() + suffix});
            }
        }
    } catch (...) {
        throw DatabaseFileError{file, DatabaseFault::damaged,
                                why + "; it cannot be moved aside: " + platform::current_error_text()};
    }
    return kept;
}

} // namespace

std::optional<CacheFileIdentity> cache_file_identity(const fs::path& file) noexcept
{
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return CacheFileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool found_damaged() noexcept
{
    try {
        throw;
    } catch (const SQLite::Exception&) {
        return current_database_fault() == DatabaseFault::damaged;
    } catch (...) {
        return false;
    }
}

std::optional<fs::path> set_damaged_cache_aside(const fs::path& file, const std::optional<CacheFileIdentity>& opened,
                                                const std::string& why)
{
    if (!opened || cache_file_identity(file) != opened) {
        return std::nullopt;
    }
    return move_aside(file, why);
}

void renew_damaged_cache(const fs::path& file, const std::optional<CacheFileIdentity>& opened, const std::string& why,
                         const std::function<void()>& close, const std::function<void()>& open,
                         std::optional<fs::path>& kept)
{
    // Closed first: a connection's last close folds its log into the file and deletes the
    // companions by name, which must not be those of the file set aside or of a new one.
    close();
    try {
        kept = set_damaged_cache_aside(file, opened, why);
    } catch (...) {
        try {
            open();
        } catch (...) {
            close();  // the error of the move is the one to tell
        }
        throw;
    }
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
}

void run_renewing_cache(std::unique_lock<std::mutex>& held, const std::function<void()>& work,
                        const std::function<void(const std::string&, std::optional<fs::path>&)>& renew,
                        const std::function<void(const fs::path&)>& told)
{
    std::string why;
    try {
        work();
        return;
    } catch (...) {
        if (!found_damaged()) {
            throw;
        }
        why = platform::current_error_text();
    }
    std::optional<fs::path> kept;
    std::exception_ptr failure;
    try {
        renew(why, kept);
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    held.unlock();
    if (kept && told) {
        try {
            told(*kept);
        } catch (...) {
            // Nobody could be told; the copy stays where it is all the same.
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::optional<fs::path> open_cache_file(const fs::path& file, const std::function<void()>& open)
{
    const auto found = cache_file_identity(file);
    std::string why;
    try {
        open();
        return std::nullopt;
    } catch (...) {
        if (!found || !unusable_file()) {
            throw current_database_error(file);
        }
        why = platform::current_error_text();
    }
    // A file that another program has set aside and made anew since is not moved again.
    const std::optional<fs::path> kept = set_damaged_cache_aside(file, found, why);
    try {
        open();
    } catch (...) {
        throw current_database_error(file);
    }
    return kept;
}

std::string set_aside_notice(const std::string& what, const fs::path& file, const fs::path& kept)
{
    return "The " + what + " \"" + file.string() + "\" was damaged and could not be used. It was kept as \"" +
           kept.string() + "\", and a new one was made.";
}

} // namespace suite
