#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// A fixed set of threads that run the jobs given to it one each, in the order they were given:
// a thread that finishes a job takes the oldest waiting one at once, so no thread waits while a
// job waits, however long another job runs. Callers take the results through futures, in any
// order. Not copyable or movable.
class WorkPool {
public:
    // Starts `threads` threads (at least one). Throws std::system_error when not even one can
    // be started; fewer than asked run when the system refuses the rest.
    explicit WorkPool(std::size_t threads);
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    // Drops the jobs that have not started (their futures end in std::future_error with
    // broken_promise), waits for the running ones to end and joins every thread.
    ~WorkPool();

    // Queues `job` behind every job given before; returns the future of its result (or of what
    // it throws). Any thread.
    template <typename Job>
    [[nodiscard]] std::future<std::invoke_result_t<Job&>> submit(Job job)
    {
        using Result = std::invoke_result_t<Job&>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> result = task->get_future();
        push([task = std::move(task)] { (*task)(); });
        return result;
    }

    // Returns how many threads run the jobs.
    [[nodiscard]] std::size_t size() const noexcept { return threads_.size(); }

private:
    // Queues one job and wakes a thread.
    void push(std::function<void()> job);
    // The loop of each thread: takes the oldest job and runs it until the pool ends.
    void serve() noexcept;

    std::mutex lock_;                          // guards waiting_ and ending_
    std::condition_variable wake_;             // a job came, or the pool ends
    std::deque<std::function<void()>> waiting_; // jobs not started yet, oldest first
    bool ending_ = false;                      // the destructor runs: threads leave
    std::vector<std::thread> threads_;         // joined by the destructor
};

} // namespace platform
