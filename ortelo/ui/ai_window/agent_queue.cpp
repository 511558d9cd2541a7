/*
 * Hands AI tasks from one thread to another through a single slot guarded by a mutex, with a
 * closed flag that refuses later tasks and wakes waiting takers.
 */
#include "ortelo/ui/ai_window/agent_queue.hpp"

#include <utility>

namespace ortelo::ui {

AgentQueue::Put AgentQueue::try_put(AiTask task)
{
    {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return Put::closed;
        }
        if (slot_) {
            return Put::full;
        }
        slot_ = std::move(task);
    }
    filled_.notify_all();
    return Put::taken;
}

std::optional<AiTask> AgentQueue::take(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    filled_.wait_for(lock, wait, [this] { return slot_.has_value() || closed_; });
    // The exchange leaves the slot empty; a moved-from optional would still hold a value, and
    // try_put() would keep answering full.
    std::optional<AiTask> task = std::exchange(slot_, std::nullopt);
    return task;
}

std::optional<AiTask> AgentQueue::close()
{
    std::optional<AiTask> left;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        left = std::exchange(slot_, std::nullopt);
    }
    filled_.notify_all();
    return left;
}

bool AgentQueue::closed() const
{
    const std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace ortelo::ui
