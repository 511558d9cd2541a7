#include "platform/work_pool.hpp"

#include <algorithm>
#include <system_error>

namespace platform {

WorkPool::WorkPool(std::size_t threads)
{
    const std::size_t count = std::max<std::size_t>(threads, 1);
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) {
                throw;
            }
            break;
        }
    }
}

WorkPool::~WorkPool()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::scoped_lock held{lock_};
        ending_ = true;
        dropped.swap(waiting_);
    }
    wake_.notify_all();
    // Outside the lock and before the running jobs are waited for: each unstarted job breaks its
    // promise at once.
    dropped.clear();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkPool::push(std::function<void()> job)
{
    {
        const std::scoped_lock held{lock_};
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkPool::serve() noexcept
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock held{lock_};
            wake_.wait(held, [this] { return ending_ || !waiting_.empty(); });
            if (ending_) {
                return;
            }
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // A packaged task keeps what its job throws for its future.
        job();
    }
}

} // namespace platform
