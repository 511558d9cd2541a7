#include "platform/event.hpp"

namespace platform {

void Event::set() noexcept
{
    {
        std::lock_guard lock{mutex_};
        set_ = true;
    }
    changed_.notify_all();
}

void Event::clear() noexcept
{
    std::lock_guard lock{mutex_};
    set_ = false;
}

bool Event::is_set() const noexcept
{
    std::lock_guard lock{mutex_};
    return set_;
}

void Event::wait() const noexcept
{
    std::unique_lock lock{mutex_};
    ++waiting_;
    changed_.wait(lock, [this] { return set_; });
    --waiting_;
}

bool Event::wait_for(std::chrono::milliseconds timeout) const noexcept
{
    std::unique_lock lock{mutex_};
    ++waiting_;
    const bool set = changed_.wait_for(lock, timeout, [this] { return set_; });
    --waiting_;
    return set;
}

std::size_t Event::waiting() const noexcept
{
    std::lock_guard lock{mutex_};
    return waiting_;
}

} // namespace platform
