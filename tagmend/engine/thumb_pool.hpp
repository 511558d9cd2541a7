#pragma once

#include "platform/event.hpp"
#include "suite/cache/metadata_cache.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tagmend {

class ThumbProcesses;
class UnwrittenThumbnails;

// The thumbnail widths every photo gets, in the order its tasks are made.
inline constexpr int THUMB_WIDTHS[] = {300, 600};

// One thumbnail to make: a photo's path key and a width in pixels.
struct ThumbTask {
    std::string path;  // the photo, as scan_images gives it
    int width = 0;     // 300 or 600

    friend bool operator==(const ThumbTask&, const ThumbTask&) = default;
};

// Makes one task's thumbnail; returns whether a file was written. Called on the pool's threads at
// once for different tasks; must not throw.
using ThumbTaskWork = std::function<bool(const ThumbTask& task)>;

// Makes the thumbnails of consecutive tasks of one photo together, so the photo is read once;
// returns how many files were written. Called on the pool's threads at once for different photos;
// must not throw.
using ThumbPhotoWork = std::function<std::size_t(std::span<const ThumbTask> tasks)>;

// Makes the thumbnails of one photo's tasks as ThumbPhotoWork does; `next` holds the tasks of the
// photo the calling thread makes next (empty when none), which it may start meanwhile. Called on
// the pool's threads at once for different photos; must not throw.
using ThumbAheadWork = std::function<std::size_t(std::span<const ThumbTask> tasks, std::span<const ThumbTask> next)>;

// Receives the pool's progress (tasks done, tasks in all) on a pool thread, outside every lock of
// the pool; the caller posts it on to the Tk thread.
using ThumbProgress = std::function<void(std::size_t done, std::size_t total)>;

// What a pool run did.
struct ThumbPoolResult {
    std::size_t done = 0;     // tasks taken and finished (files made or not)
    std::size_t written = 0;  // tasks whose work wrote a file
};

// Returns the real work of a task: suite::make_thumbnail_entry into `folder`, recorded in `cache`;
// a thumbnail made whose file could not be written, or whose row `cache` refused (its file
// removed again), is counted in `unwritten` (when given) and not as written.
[[nodiscard]] ThumbTaskWork thumbnail_entry_work(suite::MetadataCache& cache, std::filesystem::path folder,
                                                 UnwrittenThumbnails* unwritten = nullptr);

// Returns the real work of a photo's tasks: suite::make_thumbnail_entries into `folder`, recorded
// in `cache`; a thumbnail made whose file could not be written, or whose row `cache` refused (its
// file removed again), is counted in `unwritten` (when given) and not as written.
[[nodiscard]] ThumbPhotoWork thumbnail_entries_work(suite::MetadataCache& cache, std::filesystem::path folder,
                                                    UnwrittenThumbnails* unwritten = nullptr);

// The rows of the thumbnail files a pool run makes, written to the cache THUMB_ROWS_PER_WRITE at a
// time in one transaction, so the pool's threads do not take turns at the cache for every file.
// Rows still held are written by flush() and by the destructor. Safe from any thread.
class ThumbRows {
public:
    // Rows per transaction.
    static constexpr std::size_t THUMB_ROWS_PER_WRITE = 256;

    // Rows for `cache`, which outlives the object, as `unwritten` (when given) does.
    explicit ThumbRows(suite::MetadataCache& cache, UnwrittenThumbnails* unwritten = nullptr) noexcept;
    ThumbRows(const ThumbRows&) = delete;
    ThumbRows& operator=(const ThumbRows&) = delete;
    // Writes the rows still held.
    ~ThumbRows();

    // Holds the row of the file `thumb_path` made for the photo `filepath` at `width`, and writes
    // the rows held once there are THUMB_ROWS_PER_WRITE. A write that fails loses its rows: their
    // files are removed (so no file is left that no row lists; a later build makes them again),
    // they count in lost() and, by the cache file's error, in `unwritten`.
    void record(const std::string& filepath, int width, const std::filesystem::path& thumb_path) noexcept;

    // Writes the rows held now.
    void flush() noexcept;

    // Returns how many rows recorded so far were lost, their files removed.
    [[nodiscard]] std::size_t lost() const noexcept { return lost_.load(); }

private:
    // Writes `rows` in one transaction.
    void write(const std::vector<suite::ThumbEntry>& rows) noexcept;

    // Inside the handler of the error that lost them: removes the files of `rows` and counts them.
    void lose(std::span<const suite::ThumbEntry> rows) noexcept;

    suite::MetadataCache& cache_;
    UnwrittenThumbnails* const unwritten_;
    std::mutex lock_;                        // guards held_
    std::vector<suite::ThumbEntry> held_;    // rows not yet written
    std::atomic<std::size_t> lost_{0};       // rows whose write failed
};

// Returns the work of a photo's tasks done by a worker process of `processes` (its files written
// into its folder), the next photo handed to the same process meanwhile, each file written
// recorded through `rows`; a photo for which no worker process can be started is made on the
// calling thread as thumbnail_entries_work makes it into `folder` (its rows written at once). A
// thumbnail made whose file could not be written, here or by the process, is counted in
// `unwritten` (when given); so is one whose row could not be recorded, here at once, through
// `rows` once its batch is written (which the work has counted as written by then: see
// ThumbRows::lost).
[[nodiscard]] ThumbAheadWork thumbnail_process_work(ThumbProcesses& processes, ThumbRows& rows,
                                                    suite::MetadataCache& cache, std::filesystem::path folder,
                                                    UnwrittenThumbnails* unwritten = nullptr);

// Works off `tasks` on exactly `workers` threads (at least one), all started after the queue is
// filled and all joined before returning. Each thread loops: ends when `quit` is set, waits for
// `pause` to be set, takes the next task without waiting (an empty queue ends it), runs `work`,
// counts the task under the pool's lock and, after releasing it, reports `progress` when the count
// is a multiple of 20 or the last task's, each such count exactly once.
ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbTaskWork& work,
                               const ThumbProgress& progress, const platform::Event& pause,
                               const std::atomic<bool>& quit);

// As above, but each thread takes the next task together with the tasks right after it of the
// same photo, runs `work` on them at once and counts them all; progress is reported for every
// multiple of 20 and the last count that the tasks taken pass, each exactly once.
ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbPhotoWork& work,
                               const ThumbProgress& progress, const platform::Event& pause,
                               const std::atomic<bool>& quit);

// As above, but each thread, before it runs `work` on its photo's tasks, takes the tasks of its
// next photo too (unless quit is set or the pool is paused) and hands them to `work` as the next;
// a photo so taken is made and counted next, also after quit is set.
ThumbPoolResult run_thumb_pool(const std::vector<ThumbTask>& tasks, int workers, const ThumbAheadWork& work,
                               const ThumbProgress& progress, const platform::Event& pause,
                               const std::atomic<bool>& quit);

} // namespace tagmend
