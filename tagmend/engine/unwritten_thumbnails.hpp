#pragma once

#include "suite/database_file_error.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tagmend {

// Thumbnails whose files were written but whose rows the cache refused, for one cause.
struct UnrecordedThumbnails {
    std::string why;                                      // the cache file's error, a sentence naming the file
    suite::DatabaseFault fault = suite::DatabaseFault::other;  // its kind
    std::size_t count = 0;                                // thumbnails
};

// What came of the thumbnails of a run that were made but are not kept.
struct UnwrittenCounts {
    std::map<int, std::size_t> files;          // thumbnails whose files could not be written, by errno
    std::vector<UnrecordedThumbnails> rows;    // thumbnails whose rows could not be recorded, by cause

    // Returns how many thumbnails the counts hold in all.
    [[nodiscard]] std::size_t total() const noexcept;
};

// The thumbnails of one run that were made but are not kept: those whose files could not be
// written (a full disk, a folder that refuses writing), counted by why, and those whose rows the
// cache could not record (their files removed again), counted by the cache file's error; apart
// from the photos that give no thumbnail at all. Safe from any thread.
class UnwrittenThumbnails {
public:
    // Counts one thumbnail whose file could not be written for `error` (an errno above 0; 0 is
    // passed over). Never throws: a count that finds no room is lost.
    void add(int error) noexcept;

    // Counts `count` thumbnails whose rows could not be recorded for `why`. Never throws: a count
    // that finds no room is lost.
    void add_unrecorded(const suite::DatabaseFileError& why, std::size_t count = 1) noexcept;

    // Returns the counts so far.
    [[nodiscard]] UnwrittenCounts counts() const;

private:
    mutable std::mutex lock_;           // guards counts_ and unrecorded_
    std::map<int, std::size_t> counts_; // thumbnails by errno
    std::map<std::pair<std::string, suite::DatabaseFault>, std::size_t> unrecorded_;  // by sentence and fault
};

} // namespace tagmend
