#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace suite {

// Which file a path named when it was looked at (its device and inode), so that a cache file
// another program set aside and made anew is told apart from the one a connection opened.
struct CacheFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const CacheFileIdentity&, const CacheFileIdentity&) = default;
};

// Returns which file is at `file` now; nothing when none is (or it cannot be examined).
[[nodiscard]] std::optional<CacheFileIdentity> cache_file_identity(const std::filesystem::path& file) noexcept;

// Returns whether the exception being handled says that the file itself is damaged: SQLite's
// "database disk image is malformed" or "file is not a database", met by any statement. Call
// inside a catch block only.
[[nodiscard]] bool found_damaged() noexcept;

// Sets the damaged cache file `file` aside with its "-wal" and "-shm" companions, as
// "<name>.damaged-<time>" (never deleted), unless the file there is no longer `opened`: another
// program set it aside and made it anew meanwhile, or it is gone. `why` is the error that showed
// the damage. No connection of this process may hold the file. Returns the copy set aside, or
// nothing when the file was left where it is. Throws DatabaseFileError (damaged, with `why`)
// when the file cannot be moved.
std::optional<std::filesystem::path> set_damaged_cache_aside(const std::filesystem::path& file,
                                                             const std::optional<CacheFileIdentity>& opened,
                                                             const std::string& why);

// Makes a cache file that a statement found damaged anew: `close` closes this process's
// connection to it, the file is set aside as set_damaged_cache_aside says (`opened`, `why`) into
// `kept` (nothing when another program had done it already), and `open` opens the file at `file`
// anew. When the file cannot be moved, `open` reopens it as it is and the error of the move is
// thrown; when `open` fails on the new file, `close` runs again and its error is thrown, `kept`
// set all the same.
void renew_damaged_cache(const std::filesystem::path& file, const std::optional<CacheFileIdentity>& opened,
                         const std::string& why, const std::function<void()>& close,
                         const std::function<void()>& open, std::optional<std::filesystem::path>& kept);

// Runs `work`, a cache's statements, while `held` is locked. When it fails because the file is
// damaged (found_damaged), runs `renew` with the error's text (it makes the file anew and sets
// the copy it kept into its second argument, as renew_damaged_cache does) and `work` once more,
// so `work` must start over. Then lets `held` go and hands the copy kept, if any, to `told` (may
// be empty; its own errors are dropped). Throws what `work` throws on a sound file; after a
// renewal, once `told` has had the copy, what renewing or the second try threw.
void run_renewing_cache(std::unique_lock<std::mutex>& held, const std::function<void()>& work,
                        const std::function<void(const std::string& why, std::optional<std::filesystem::path>& kept)>& renew,
                        const std::function<void(const std::filesystem::path& kept)>& told);

// Opens a cache file: a SQLite file whose rows the programs can make again (imagecache.db,
// corrupt_images.db). `open` opens `file`, creates and checks its tables and throws what SQLite
// throws, or WrongSchemaError; it must hold no connection to the file once it has thrown. When it
// fails because the file is damaged (not a database, malformed, or a schema statement fails on
// tables of another layout), the file and its "-wal" and "-shm" companions are set aside as
// "<name>.damaged-<time>" (never deleted) and `open` runs once more, on a new file. A file that
// another process set aside and made anew meanwhile is opened as it is now. Returns the copy set
// aside, or nothing when the file opened as it was. Throws DatabaseFileError when the file cannot
// be used: locked past the busy time-out, a full disk, no access, or damaged and not movable.
std::optional<std::filesystem::path> open_cache_file(const std::filesystem::path& file,
                                                     const std::function<void()>& open);

// Returns the sentence that tells the user that the cache file `file` was damaged, where the copy
// `kept` is, and that a new one was made; `what` names the file's use ("metadata cache").
[[nodiscard]] std::string set_aside_notice(const std::string& what, const std::filesystem::path& file,
                                           const std::filesystem::path& kept);

} // namespace suite
