#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace suite {

// What a cache row keeps of its photo file, read before the photo's metadata is read. The
// suite's writes keep the modification time, so that time alone cannot tell a rewritten photo;
// but ExifTool writes a new file and renames it over the photo, so every rewrite gives the file
// another inode and change time (and usually another size).
struct FileStamp {
    double mtime = 0.0;        // modification time, seconds since the epoch with fractions
    std::int64_t size = 0;     // file size in bytes
    std::int64_t inode = 0;    // inode number (its 64 bits, as SQLite keeps integers)
    std::int64_t ctime_ns = 0; // status change time, nanoseconds since the epoch

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Returns the stamp of the file (links followed), or nothing when it cannot be read (missing
// file, no access).
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::filesystem::path& file) noexcept;

// The freshness rule of imagecache.db, the one both programs apply: returns whether a row
// stamped `stored` still describes the file as stamped `now`: the modification times differ by
// strictly less than 1.0 second and the size, inode and change time are the same.
[[nodiscard]] bool still_current(const FileStamp& stored, const FileStamp& now) noexcept;

} // namespace suite
