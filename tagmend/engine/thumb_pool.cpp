#include "tagmend/engine/thumb_pool.hpp"

#include "suite/thumbnails/thumbnail_entry.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tagmend {
namespace {

// Progress reaches the window once per this many tasks, and once for the last.
constexpr std::size_t PROGRESS_EVERY = 20;

// The shared state of one pool run.
class PoolRun {
public:
    PoolRun(const std::vector<ThumbTask>& tasks, const ThumbTaskWork& work, const ThumbProgress& progress,
            const platform::Event& pause, const std::atomic<bool>& quit)
        : tasks_(tasks), work_(work), progress_(progress), pause_(pause), quit_(quit)
    {
    }

    // The loop of one worker thread.
    void worker()
    {
        for (;;) {
            if (quit_.load()) {
                return;
            }
            pause_.wait();
            const std::optional<std::size_t> index = take();
            if (!index) {
                return;
            }
            const bool wrote = work_(tasks_[*index]);
            std::size_t done = 0;
            {
                const std::scoped_lock guard(lock_);
                done = ++result_.done;
                if (wrote) {
                    ++result_.written;
                }
            }
            if (done % PROGRESS_EVERY == 0 || done == tasks_.size()) {
                progress_(done, tasks_.size());
            }
        }
    }

    // Returns the counts; call after every worker has ended.
    [[nodiscard]] ThumbPoolResult result() const { return result_; }

private:
    // Takes the next task's index, or nothing when the queue is empty.
    std::optional<std::size_t> take()
    {
        const std::scoped_lock guard(queue_lock_);
        if (next_ >= tasks_.size()) {
            return std::nullopt;
        }
        return next_++;
    }

    const std::vector<ThumbTask>& tasks_;
    const ThumbTaskWork& work_;
    const ThumbProgress& progress_;
    const platform::Event& pause_;
    const std::atomic<bool>& quit_;
    std::mutex queue_lock_;  // guards next_
    std::size_t next_ = 0;   // the queue's head
    std::mutex lock_;        // guards result_
    ThumbPoolResult result_;
};

} // namespace

ThumbTaskWork thumbnail_entry_work(suite::MetadataCache& cache, std::filesystem::path folder)
{
    return [&cache, folder = std::move(folder)](const ThumbTask& task) {
        return suite::make_thumbnail_entry(&cache, folder, task.path, task.width).has_value();
    };
}

ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbTaskWork& work,
                               const ThumbProgress& progress, const platform::Event& pause,
                               const std::atomic<bool>& quit)
{
    PoolRun run(tasks, work, progress, pause, quit);
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(std::max(workers, 1)));
    for (int i = 0; i < std::max(workers, 1); ++i) {
        threads.emplace_back([&run] { run.worker(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return run.result();
}

} // namespace tagmend
