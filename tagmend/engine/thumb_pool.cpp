#include "tagmend/engine/thumb_pool.hpp"

#include "suite/database_file_error.hpp"
#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_entry.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/thumb_processes.hpp"
#include "tagmend/engine/unwritten_thumbnails.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tagmend {
namespace {

// Progress reaches the window once per this many tasks, and once for the last.
constexpr std::size_t PROGRESS_EVERY = 20;

// The shared state of one pool run.
class PoolRun {
public:
    // `ahead`: each of the `threads` threads takes its next photo before it makes the current one
    // while the queue holds more photos than there are threads.
    PoolRun(const std::vector<ThumbTask>& tasks, const ThumbAheadWork& work, bool ahead, std::size_t threads,
            const ThumbProgress& progress, const platform::Event& pause, const std::atomic<bool>& quit)
        : tasks_(tasks), work_(work), ahead_(ahead), threads_(threads), progress_(progress), pause_(pause), quit_(quit)
    {
    }

    // The loop of one worker thread.
    void worker()
    {
        std::optional<std::span<const ThumbTask>> taken;
        for (;;) {
            // A photo taken ahead is made and counted also after quit: the work may have started
            // it already, and its files must not be left without their rows.
            if (!taken) {
                if (quit_.load()) {
                    return;
                }
                pause_.wait();
                taken = take();
                if (!taken) {
                    return;
                }
            }
            // The next photo is taken now, so the work may start it while it makes this one; not
            // while quitting or paused, so a pause holds every thread after its current photo, and
            // not for the last photos, which go to the threads that are free first so that none
            // waits at the end for another's photo taken ahead.
            std::optional<std::span<const ThumbTask>> next;
            if (ahead_ && !quit_.load() && pause_.is_set()) {
                next = take(threads_ * taken->size());
            }
            const std::size_t wrote = std::min(work_(*taken, next.value_or(std::span<const ThumbTask>{})), taken->size());
            count(taken->size(), wrote);
            taken = next;
        }
    }

    // Returns the counts; call after every worker has ended.
    [[nodiscard]] ThumbPoolResult result() const { return result_; }

private:
    // Counts `size` tasks done, `wrote` of them written, and reports the progress they pass.
    void count(std::size_t size, std::size_t wrote)
    {
        std::size_t before = 0;
        std::size_t done = 0;
        {
            const std::scoped_lock guard(lock_);
            before = result_.done;
            done = result_.done += size;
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

    // Takes the next task with the tasks right after it of the same photo, or nothing when the
    // queue holds no more than `more_than` tasks (when it is empty, at the default).
    std::optional<std::span<const ThumbTask>> take(std::size_t more_than = 0)
    {
        const std::scoped_lock guard(queue_lock_);
        if (tasks_.size() - next_ <= more_than) {
            return std::nullopt;
        }
        const std::size_t first = next_;
        do {
            ++next_;
        } while (next_ < tasks_.size() && tasks_[next_].path == tasks_[first].path);
        return std::span<const ThumbTask>{tasks_}.subspan(first, next_ - first);
    }

    const std::vector<ThumbTask>& tasks_;
    const ThumbAheadWork& work_;
    const bool ahead_;
    const std::size_t threads_;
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

// Counts in `unwritten` (when given) each thumbnail whose file could not be written (the nonzero
// errnos of `write_errors`) and each whose row could not be recorded (the errors of `row_errors`).
void count_unwritten(UnwrittenThumbnails* unwritten, std::span<const int> write_errors,
                     std::span<const std::optional<suite::DatabaseFileError>> row_errors = {}) noexcept
{
    if (unwritten == nullptr) {
        return;
    }
    for (const int error : write_errors) {
        unwritten->add(error);
    }
    for (const auto& error : row_errors) {
        if (error) {
            unwritten->add_unrecorded(*error);
        }
    }
}

// Runs the pool of run_thumb_pool; `ahead`: each thread takes its next photo before it makes the
// current one and hands it to `work`.
ThumbPoolResult run_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbAheadWork& work, bool ahead,
                         const ThumbProgress& progress, const platform::Event& pause, const std::atomic<bool>& quit);

} // namespace

ThumbTaskWork thumbnail_entry_work(suite::MetadataCache& cache, std::filesystem::path folder,
                                   UnwrittenThumbnails* unwritten)
{
    return [&cache, folder = std::move(folder), unwritten](const ThumbTask& task) {
        int write_error = 0;
        std::optional<suite::DatabaseFileError> row_error;
        const bool written =
            suite::make_thumbnail_entry(&cache, folder, task.path, task.width, {}, &write_error, &row_error)
                .has_value();
        count_unwritten(unwritten, std::span<const int>{&write_error, 1}, std::span{&row_error, 1});
        return written;
    };
}

ThumbPhotoWork thumbnail_entries_work(suite::MetadataCache& cache, std::filesystem::path folder,
                                      UnwrittenThumbnails* unwritten)
{
    return [&cache, folder = std::move(folder), unwritten](std::span<const ThumbTask> tasks) {
        const std::vector<int> widths = widths_of(tasks);
        std::vector<int> write_errors;
        std::vector<std::optional<suite::DatabaseFileError>> row_errors;
        const auto entries = suite::make_thumbnail_entries(&cache, folder, tasks.front().path, widths, {},
                                                           &write_errors, &row_errors);
        count_unwritten(unwritten, write_errors, row_errors);
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.has_value(); }));
    };
}

ThumbRows::ThumbRows(suite::MetadataCache& cache, UnwrittenThumbnails* unwritten) noexcept
    : cache_{cache}, unwritten_{unwritten}
{
}

ThumbRows::~ThumbRows()
{
    flush();
}

void ThumbRows::record(const std::string& filepath, int width, const std::filesystem::path& thumb_path) noexcept
{
    std::vector<suite::ThumbEntry> full;
    try {
        const std::scoped_lock held{lock_};
        held_.push_back(suite::ThumbEntry{suite::normalise_path(filepath), width, thumb_path.string()});
        if (held_.size() < THUMB_ROWS_PER_WRITE) {
            return;
        }
        full.swap(held_);
    } catch (...) {
        // No room for the row: its file goes as a row that could not be written.
        std::error_code ignored;
        std::filesystem::remove(thumb_path, ignored);
        ++lost_;
        return;
    }
    write(full);
}

void ThumbRows::flush() noexcept
{
    std::vector<suite::ThumbEntry> rows;
    {
        const std::scoped_lock held{lock_};
        rows.swap(held_);
    }
    write(rows);
}

void ThumbRows::write(const std::vector<suite::ThumbEntry>& rows) noexcept
{
    try {
        cache_.store_thumb_paths(rows);
    } catch (...) {
        lose(rows);
    }
}

void ThumbRows::lose(std::span<const suite::ThumbEntry> rows) noexcept
{
    if (unwritten_ != nullptr) {
        try {
            unwritten_->add_unrecorded(suite::current_database_error(cache_.file()), rows.size());
        } catch (...) {
            // No memory for the sentence: the rows are lost all the same.
        }
    }
    for (const suite::ThumbEntry& row : rows) {
        std::error_code ignored;
        std::filesystem::remove(row.thumb_path, ignored);
    }
    lost_ += rows.size();
}

ThumbAheadWork thumbnail_process_work(ThumbProcesses& processes, ThumbRows& rows, suite::MetadataCache& cache,
                                      std::filesystem::path folder, UnwrittenThumbnails* unwritten)
{
    ThumbPhotoWork here = thumbnail_entries_work(cache, folder, unwritten);
    return [&processes, &rows, folder = std::move(folder), here = std::move(here),
            unwritten](std::span<const ThumbTask> tasks, std::span<const ThumbTask> next) {
        const std::vector<int> widths = widths_of(tasks);
        const std::vector<int> next_widths = widths_of(next);
        const std::string& path = tasks.front().path;
        std::optional<ThumbAsk> ahead;
        if (!next.empty()) {
            ahead.emplace(ThumbAsk{next.front().path, next_widths});
        }
        std::vector<int> write_errors;
        const std::optional<std::vector<bool>> written = processes.make(path, widths, ahead, &write_errors);
        if (!written) {
            return here(tasks);
        }
        count_unwritten(unwritten, write_errors);
        std::size_t count = 0;
        for (std::size_t i = 0; i < widths.size() && i < written->size(); ++i) {
            if ((*written)[i]) {
                rows.record(path, widths[i], folder / suite::thumb_cache_key(path, widths[i]));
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
    // Nothing is started ahead: the next photo waits for its turn.
    const ThumbAheadWork now = [&work](std::span<const ThumbTask> taken, std::span<const ThumbTask> /*next*/) {
        return work(taken);
    };
    return run_pool(tasks, workers, now, false, progress, pause, quit);
}

ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbAheadWork& work,
                               const ThumbProgress& progress, const platform::Event& pause,
                               const std::atomic<bool>& quit)
{
    return run_pool(tasks, workers, work, true, progress, pause, quit);
}

namespace {

ThumbPoolResult run_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbAheadWork& work, bool ahead,
                         const ThumbProgress& progress, const platform::Event& pause, const std::atomic<bool>& quit)
{
    const auto count = static_cast<std::size_t>(std::max(workers, 1));
    PoolRun run(tasks, work, ahead, count, progress, pause, quit);
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        threads.emplace_back([&run] { run.worker(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return run.result();
}

} // namespace

} // namespace tagmend
