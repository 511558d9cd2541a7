/*
 * Keeps the descriptors being served in one list under one mutex, so that ending the server can
 * shut them down and then wait for their threads. A connection goes through add, attach and remove
 * before its socket is closed; end_all belongs before a wait, as entries could otherwise keep
 * arriving.
 */
#include "vistaro/server/open_connections.hpp"

#include <algorithm>

#include <sys/socket.h>

namespace vistaro {

bool OpenConnections::add(int fd)
{
    const std::lock_guard held{lock_};
    if (ended_)
        return false;
    entries_.push_back(Entry{fd, {}});
    return true;
}

void OpenConnections::attach(int fd) noexcept
{
    const std::lock_guard held{lock_};
    for (Entry& entry : entries_) {
        if (entry.fd == fd)
            entry.serving = std::this_thread::get_id();
    }
}

void OpenConnections::remove(int fd) noexcept
{
    {
        const std::lock_guard held{lock_};
        std::erase_if(entries_, [fd](const Entry& entry) { return entry.fd == fd; });
    }
    // Notified after the lock is released, so a woken waiter does not block on it again at once.
    gone_.notify_all();
}

void OpenConnections::end_all() noexcept
{
    const std::lock_guard held{lock_};
    ended_ = true;
    // Under the lock every counted socket is still open: its thread counts it out before it
    // closes it.
    for (const Entry& entry : entries_)
        ::shutdown(entry.fd, SHUT_RDWR);
}

bool OpenConnections::wait_until_gone(std::optional<std::chrono::milliseconds> limit) const
{
    std::unique_lock held{lock_};
    if (!limit) {
        gone_.wait(held, [this] { return only_own_left(); });
        return true;
    }
    return gone_.wait_for(held, *limit, [this] { return only_own_left(); });
}

bool OpenConnections::only_own_left() const noexcept
{
    const std::thread::id self = std::this_thread::get_id();
    // An entry not yet attached holds the empty thread id, which equals no running thread's, so it
    // keeps the wait going.
    return std::all_of(entries_.begin(), entries_.end(), [self](const Entry& entry) { return entry.serving == self; });
}

} // namespace vistaro
