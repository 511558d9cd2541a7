#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace platform {

// A flag that threads set, clear and wait for; shared by a window and its workers.
class Event {
public:
    // Sets the flag and wakes every waiter.
    void set() noexcept;

    // Clears the flag.
    void clear() noexcept;

    // Returns whether the flag is set.
    [[nodiscard]] bool is_set() const noexcept;

    // Waits until the flag is set; returns at once when it already is.
    void wait() const noexcept;

    // Waits until the flag is set or the time-out passes; returns whether the flag is set.
    bool wait_for(std::chrono::milliseconds timeout) const noexcept;

    // Returns how many threads are blocked in wait or wait_for now (for tests that must know a
    // worker reached its pause).
    [[nodiscard]] std::size_t waiting() const noexcept;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
    mutable std::size_t waiting_ = 0;  // threads blocked in wait or wait_for
};

} // namespace platform
