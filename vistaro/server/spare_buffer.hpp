#pragma once

#include <cstddef>
#include <string>

namespace vistaro {

// A connection's next read buffer for thumbnail files, made ready while the connection waits for
// its next request: its pages are touched then, not while a client waits for a reply. Fresh
// memory costs the system a page fault for every 4 KiB on first touch, and a file read from the
// thumbnail folder is kept in the memory cache, so each one needs fresh memory until the cache is
// full. Not thread-safe: one per connection.
class SpareBuffer {
public:
    // Returns a string of `size` bytes to read into (their values unspecified): the ready buffer
    // when it has room, else a new one. Throws std::bad_alloc.
    [[nodiscard]] std::string take(std::size_t size);

    // When a buffer was taken since the last refill, makes the next one ready: room for the size
    // last taken and a quarter more, every page touched. A failed allocation leaves none ready.
    void refill() noexcept;

private:
    std::string ready_;
    std::size_t last_taken_ = 0;
    bool taken_ = false;
};

} // namespace vistaro
