#include "tagmend/engine/thumb_pool.hpp"

#include "suite/thumbnails/thumbnail_entry.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/thumb_processes.hpp"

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
    PoolRun(const std::vector<ThumbTask>& tasks, const ThumbPhotoWork& work, const ThumbProgress& progress,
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
            const std::optional<std::span<const ThumbTask>> taken = take();
            if (!taken) {
                return;
            }
            const std::size_t wrote = std::min(work_(*taken), taken->size());
            std::size_t before = 0;
            std::size_t done = 0;
            {
                const std::scoped_lock guard(lock_);
                before = result_.done;
                done = result_.done += taken->size();
                result_.written += wrote;
            }
            for (std::size_t count = (before / PROGRESS_EVERY + 1) * PROGRESS_EVERY; count < done;
                 count += PROGRESS_EVERY) {
                progress_(count, tasks_.size());
            }
            if (done % PROGRESS_EVERY == 0 || done == tasks_.size()) {
                progress_(done, tasks_.size());
            }
        }
    }

    // Returns the counts; call after every worker has ended.
    [[nodiscard]] ThumbPoolResult result() const { return result_; }

private:
    // Takes the next task with the tasks right after it of the same photo, or nothing when the
    // queue is empty.
    std::optional<std::span<const ThumbTask>> take()
    {
        const std::scoped_lock guard(queue_lock_);
        if (next_ >= tasks_.size()) {
            return std::nullopt;
        }
        const std::size_t first = next_;
        do {
            ++next_;
        } while (next_ < tasks_.size() && tasks_[next_].path == tasks_[first].path);
        return std::span<const ThumbTask>{tasks_}.subspan(first, next_ - first);
    }

    const std::vector<ThumbTask>& tasks_;
    const ThumbPhotoWork& work_;
    const ThumbProgress& progress_;
    const platform::Event& pause_;
    const std::atomic<bool>& quit_;
    std::mutex queue_lock_;  // guards next_
    std::size_t next_ = 0;   // the queue's head
    std::mutex lock_;        // guards result_
    ThumbPoolResult result_;
};

// Returns the widths of one photo's tasks, in their order.
std::vector<int> widths_of(std::span<const ThumbTask> tasks)
{
    std::vector<int> widths;
    widths.reserve(tasks.size());
    for (const auto& task : tasks) {
        widths.push_back(task.width);
    }
    return widths;
}

} // namespace

ThumbTaskWork thumbnail_entry_work(suite::MetadataCache& cache, std::filesystem::path folder)
{
    return [&cache, folder = std::move(folder)](const ThumbTask& task) {
        return suite::make_thumbnail_entry(&cache, folder, task.path, task.width).has_value();
    };
}

ThumbPhotoWork thumbnail_entries_work(suite::MetadataCache& cache, std::filesystem::path folder)
{
    return [&cache, folder = std::move(folder)](std::span<const ThumbTask> tasks) {
        const std::vector<int> widths = widths_of(tasks);
        const auto entries = suite::make_thumbnail_entries(&cache, folder, tasks.front().path, widths);
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.has_value(); }));
    };
}

ThumbPhotoWork thumbnail_process_work(ThumbProcesses& processes, suite::MetadataCache& cache,
                                      std::filesystem::path folder)
{
    ThumbPhotoWork here = thumbnail_entries_work(cache, folder);
    return [&processes, &cache, folder = std::move(folder), here = std::move(here)](std::span<const ThumbTask> tasks) {
        const std::vector<int> widths = widths_of(tasks);
        const std::string& path = tasks.front().path;
        const std::optional<std::vector<bool>> written = processes.make(path, widths);
        if (!written) {
            return here(tasks);
        }
        std::size_t count = 0;
        for (std::size_t i = 0; i < widths.size() && i < written->size(); ++i) {
            if ((*written)[i]) {
                suite::record_thumbnail_entry(&cache, path, widths[i], folder / suite::thumb_cache_key(path, widths[i]));
                ++count;
            }
        }
        return count;
    };
}

ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbTaskWork& work,
                               const ThumbProgress& progress, const platform::Event& pause,
                               const std::atomic<bool>& quit)
{
    // One task at a time: the tasks of one photo are taken together but made one by one.
    const ThumbPhotoWork each = [&work](std::span<const ThumbTask> taken) {
        std::size_t written = 0;
        for (const auto& task : taken) {
            written += work(task) ? 1 : 0;
        }
        return written;
    };
    return run_thumb_pool(tasks, workers, each, progress, pause, quit);
}

ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbPhotoWork& work,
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
