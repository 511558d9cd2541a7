#pragma once

#include <cstddef>
#include <map>
#include <mutex>

namespace tagmend {

// The thumbnails of one run that were made but whose files could not be written (a full disk, a
// folder that refuses writing), counted by why, apart from the photos that give no thumbnail at
// all. Safe from any thread.
class UnwrittenThumbnails {
public:
    // Counts one thumbnail whose file could not be written for `error` (an errno above 0; 0 is
    // passed over). Never throws: a count that finds no room is lost.
    void add(int error) noexcept;

    // Returns the counts so far by errno.
    [[nodiscard]] std::map<int, std::size_t> by_error() const;

private:
    mutable std::mutex lock_;           // guards counts_
    std::map<int, std::size_t> counts_; // thumbnails by errno
};

} // namespace tagmend
