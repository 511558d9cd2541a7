#pragma once

#include <chrono>
#include <functional>

namespace vistaro {

// How the host object waits: its pauses and its limit on stopping a load. Tests replace both.
struct HostTiming {
    std::function<void(std::chrono::milliseconds)> sleep{}; // pauses of loads and maintenance; empty: this thread sleeps
    std::chrono::milliseconds stop_wait{std::chrono::seconds{2}}; // how long a folder opening waits for the previous load to end
};

} // namespace vistaro
