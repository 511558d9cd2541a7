#pragma once

#include "ortelo/core/gps_reader.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ortelo {

// Reads the GPS positions of a list of photos with a few threads ahead of the caller, who takes
// the answers in list order. Photos a little ahead of the caller may be read before it asks
// (reads have no effect beyond flagging unreadable files as corrupt).
class OrderedGpsReader {
public:
    // Starts `threads` readers over `paths` (which must outlive this object); with 0 or 1 thread
    // nothing runs ahead and get() reads on the calling thread.
    OrderedGpsReader(const std::vector<std::string>& paths, unsigned threads);
    OrderedGpsReader(const OrderedGpsReader&) = delete;
    OrderedGpsReader& operator=(const OrderedGpsReader&) = delete;
    // Stops the readers after their current photo and joins them.
    ~OrderedGpsReader();

    // Returns extract_gps of photo `index`, waiting for a reader when it is not done yet.
    [[nodiscard]] std::optional<Position> get(std::size_t index);

    // Returns the default number of reader threads: one per processor, at most 8.
    [[nodiscard]] static unsigned default_threads() noexcept;

private:
    // Body of one reader thread: claims photos in list order until none is left or it is stopped.
    void read_loop() noexcept;

    const std::vector<std::string>& paths_;
    std::vector<std::optional<Position>> results_;
    std::vector<bool> ready_;           // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable finished_;  // one more photo is ready
    std::atomic<std::size_t> next_{0};  // the next photo to claim
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

} // namespace ortelo
