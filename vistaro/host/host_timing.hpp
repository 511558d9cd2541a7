#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace vistaro {

// How the host object waits: its pauses, its limit on stopping a load and on the page taking a
// push. Tests replace them.
struct HostTiming {
    std::function<void(std::chrono::milliseconds)> sleep{}; // pauses of loads and maintenance; empty: this thread sleeps
    std::chrono::milliseconds stop_wait{std::chrono::seconds{2}}; // how long a folder opening waits for the previous load to end
    std::size_t load_readers = 0; // ExifTool reads of uncached photos at once; 0: one per core
    std::chrono::milliseconds push_wait{std::chrono::seconds{1}}; // how long a load waits for the page to take a push
};

} // namespace vistaro
