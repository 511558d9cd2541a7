#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace suite {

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
