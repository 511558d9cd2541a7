#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vistaro {

// The connections a server is answering, by socket descriptor, so that the server's end can wake
// every one and wait until none is left: only then may the owner take away what the connection
// threads use (the host object's values, the caches). The accept loop counts a connection in
// before its thread starts; the thread names itself first and counts the connection out while
// its socket is still open, so a descriptor the system has handed out again is never touched.
// Safe from any thread.
class OpenConnections {
public:
    // Counts in the accepted socket `fd`. Returns false, counting nothing, once end_all() has
    // begun: the caller then closes the socket unanswered.
    [[nodiscard]] bool add(int fd);

    // Records the calling thread as the one serving `fd` (counted in before); the connection's
    // thread calls it first.
    void attach(int fd) noexcept;

    // Counts out `fd` and wakes the waits; call before the socket is closed.
    void remove(int fd) noexcept;

    // Refuses every later add() and shuts down each counted socket: a connection waiting for its
    // next request, or writing to a client that does not read, ends at once; a request being
    // answered runs to its end and then finds its socket shut. Returns without waiting.
    void end_all() noexcept;

    // Waits until every counted connection but the calling thread's own has been counted out,
    // without limit when `limit` is empty; returns whether none is left. The calling thread's
    // own connection is left out, so a host call that ends the server does not wait for itself.
    bool wait_until_gone(std::optional<std::chrono::milliseconds> limit) const;

private:
    // One counted connection.
    struct Entry {
        int fd = -1;              // its socket, open while counted
        std::thread::id serving;  // the thread serving it; empty until attach()
    };

    // Returns whether no entry but the calling thread's is left. Call with lock_ held.
    [[nodiscard]] bool only_own_left() const noexcept;

    mutable std::mutex lock_;              // guards entries_ and ended_
    mutable std::condition_variable gone_;  // notified at every remove()
    std::vector<Entry> entries_;
    bool ended_ = false;  // end_all() has begun
};

} // namespace vistaro
