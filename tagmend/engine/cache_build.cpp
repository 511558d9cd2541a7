#include "tagmend/engine/cache_build.hpp"

#include "platform/work_pool.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/cache_steps.hpp"
#include "tagmend/engine/folder_scan.hpp"
#include "tagmend/engine/reader_processes.hpp"
#include "tagmend/engine/slice_read.hpp"
#include "tagmend/engine/thumb_pool.hpp"
#include "tagmend/engine/thumb_processes.hpp"
#include "tagmend/engine/unwritten_thumbnails.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tagmend {
namespace {

// The counters of one run; changed only by the run's thread.
struct Counts {
    std::size_t total = 0;
    std::size_t meta_done = 0;
    std::size_t meta_new = 0;
    std::size_t meta_skipped = 0;
    std::string thumbs_unwritten;  // what the status line ends with when thumbnails could not be written
    bool known = true;             // false once the counts tell nothing (a file made anew found damaged again)
};

// Slices judged and queued for reading ahead of their turn, per ExifTool reader: enough that a
// slow slice holds up only its own turn while every reader goes on with the slices after it.
constexpr std::size_t SLICES_AHEAD_PER_READER = 4;

// One slice of the metadata phase: judged, and its misses being read.
struct Slice {
    std::size_t size = 0;                               // photos in the slice
    std::size_t skipped = 0;                            // photos whose row was fresh
    std::vector<TimedPath> misses;                      // photos to read, with their stamps
    std::vector<std::string> changed;                   // misses whose row was there but stale
    // The read of the misses, nothing when quit came before it started; invalid: read at its turn.
    std::future<std::optional<std::vector<suite::MetaItem>>> answer;
    std::exception_ptr error;                           // an error of the freshness test, raised at its turn
};

// Judges the slice [offset, end) of `images`: counts the fresh rows, collects the misses with
// their stamps (and apart those whose row was stale: the file changed, maybe its picture too) and
// passes over a photo whose stamp cannot be read; keeps an error for the turn.
Slice judge_slice(const std::vector<std::string>& images, std::size_t offset, std::size_t end,
                  suite::MetadataCache& cache)
{
    Slice slice;
    slice.size = end - offset;
    try {
        for (std::size_t i = offset; i < end; ++i) {
            const std::optional<suite::FileStamp> stamp = suite::file_stamp(images[i]);
            if (!stamp) {
                continue;
            }
            if (cache.get_cached_meta(images[i], *stamp)) {
                ++slice.skipped;
            } else {
                slice.misses.push_back({images[i], *stamp});
                if (cache.has_meta_row(images[i])) {
                    slice.changed.push_back(images[i]);
                }
            }
        }
    } catch (...) {
        slice.error = std::current_exception();
    }
    return slice;
}

// Returns the pool of `run.slice_readers` ExifTool readers, or nothing for one reader (or when no
// thread can be started): then each slice is read at its turn.
std::unique_ptr<platform::WorkPool> slice_readers_of(const CacheRun& run)
{
    std::unique_ptr<platform::WorkPool> readers;
    if (run.slice_readers > 1) {
        try {
            readers = std::make_unique<platform::WorkPool>(static_cast<std::size_t>(run.slice_readers));
        } catch (const std::system_error&) {
            // No thread to read ahead with.
        }
    }
    return readers;
}

// The metadata phase: slices in scan order, the misses of each read by one request to one of the
// build's persistent ExifTool readers (ReaderProcesses). The slices are judged ahead of their turn
// and their reads queued on the reader threads, so every reader starts the next read as soon as it
// is done, whatever slice is waiting for its turn; a queued read waits while paused and is skipped
// on quit. Each slice's turn comes as it would one after another: wait while paused, leave on quit
// (later reads are dropped unstored), raise its error, store, count and post its progress. Rows,
// counts and posts are those of reading the slices one after another. The photos read again over
// a stale row are added to `changed`. When the first slices hold photos to read, the thumbnail
// worker processes (`thumbnailers`, when given) start meanwhile.
void read_metadata(const CacheRun& run, const std::vector<std::string>& images, suite::MetadataCache& cache,
                   Counts& counts, CacheTabView& tab, std::set<std::string>& changed, ThumbProcesses* thumbnailers)
{
    std::deque<Slice> ahead;
    ReaderProcesses processes{run.et_path};
    // Destroyed before `ahead` and `processes`: drops the reads not started and waits for those running.
    const std::unique_ptr<platform::WorkPool> readers = slice_readers_of(run);
    const std::size_t most_ahead = readers ? readers->size() * SLICES_AHEAD_PER_READER : 1;
    std::size_t next = 0;  // offset of the next slice to judge
    const auto start_more = [&] {
        while (ahead.size() < most_ahead && next < images.size()) {
            run.pause->wait();
            if (run.quit->load()) {
                return;
            }
            const std::size_t end = std::min(images.size(), next + CACHE_BUILD_BATCH);
            Slice slice = judge_slice(images, next, end, cache);
            next = end;
            const bool failed = static_cast<bool>(slice.error);
            if (!failed && !slice.misses.empty() && readers) {
                slice.answer = readers->submit(
                    [&processes, misses = slice.misses, pause = run.pause,
                     quit = run.quit]() -> std::optional<std::vector<suite::MetaItem>> {
                        pause->wait();
                        if (quit->load()) {
                            return std::nullopt;
                        }
                        return processes.read(misses);
                    });
            }
            ahead.push_back(std::move(slice));
            if (failed) {
                next = images.size();
            }
        }
    };
    start_more();
    if (thumbnailers != nullptr &&
        std::any_of(ahead.begin(), ahead.end(), [](const Slice& slice) { return !slice.misses.empty(); })) {
        // Photos are new or changed, so thumbnails are likely to be made: the worker processes
        // start while the readers read.
        thumbnailers->start_idle(run.workers);
    }
    while (!ahead.empty()) {
        Slice& slice = ahead.front();
        run.pause->wait();
        if (run.quit->load()) {
            return;
        }
        counts.meta_skipped += slice.skipped;
        if (slice.error) {
            std::rethrow_exception(slice.error);
        }
        const std::optional<std::vector<suite::MetaItem>> answer =
            slice.answer.valid() ? slice.answer.get() : processes.read(slice.misses);
        if (!answer) {
            // Quit came before the read started: nothing was read, nothing is stored.
            return;
        }
        counts.meta_new += store_slice(cache, slice.misses, *answer);
        changed.insert(slice.changed.begin(), slice.changed.end());
        counts.meta_done += slice.size;
        tab.post([&tab, done = counts.meta_done, total = counts.total, fresh = counts.meta_new,
                  cached = counts.meta_skipped] {
            tab.set_bar(CacheBar::metadata, static_cast<double>(done), std::nullopt);
            tab.set_count(CacheBar::metadata, of_text(done, total));
            tab.set_status("Reading metadata... " + of_text(done, total) + "  (" + count_text(fresh) + " new, " +
                           count_text(cached) + " cached)");
        });
        ahead.pop_front();
        start_more();
    }
}

// Photos whose thumbnail files one job of the wholeness check looks at.
constexpr std::size_t PHOTOS_PER_CHECK = 64;

// Returns the tasks whose thumbnail file is missing or does not decode whole (cut short by a
// writer that was stopped, damaged), or whose photo is in `changed` (its old thumbnails may show
// another picture), per photo 300 before 600, in the photos' order; the files are checked on
// `run.workers` threads. Stops at quit.
std::vector<ThumbTask> collect_tasks(const CacheRun& run, const std::vector<std::string>& images,
                                     const std::filesystem::path& thumb_dir, const std::set<std::string>& changed)
{
    const auto check = [&run, &images, &thumb_dir, &changed](std::size_t offset, std::size_t end) {
        std::vector<ThumbTask> tasks;
        for (std::size_t i = offset; i < end && !run.quit->load(); ++i) {
            const std::string& image = images[i];
            const bool remake = changed.contains(image);
            for (const int width : THUMB_WIDTHS) {
                if (remake || !suite::is_whole_jpeg_file(thumb_dir / suite::thumb_cache_key(image, width))) {
                    tasks.push_back({image, width});
                }
            }
        }
        return tasks;
    };
    std::vector<std::future<std::vector<ThumbTask>>> parts;
    {
        platform::WorkPool pool{static_cast<std::size_t>(std::max(run.workers, 1))};
        for (std::size_t offset = 0; offset < images.size(); offset += PHOTOS_PER_CHECK) {
            const std::size_t end = std::min(images.size(), offset + PHOTOS_PER_CHECK);
            parts.push_back(pool.submit([&check, offset, end] { return check(offset, end); }));
        }
        for (auto& part : parts) {
            part.wait();
        }
    }
    std::vector<ThumbTask> tasks;
    for (auto& part : parts) {
        const std::vector<ThumbTask> found = part.get();
        tasks.insert(tasks.end(), found.begin(), found.end());
    }
    return tasks;
}

// Writes the rows of the whole thumbnail files that have none: files a build stopped before it
// wrote their rows (they are written in batches), so a later cleanup still finds them when their
// photo goes. The files of `tasks` are made anew and get their rows then.
void record_unlisted_files(const std::vector<std::string>& images, const std::vector<ThumbTask>& tasks,
                           suite::MetadataCache& cache, const std::filesystem::path& thumb_dir)
{
    std::set<std::pair<std::string, int>> listed;
    for (const suite::ThumbEntry& entry : cache.all_thumb_entries()) {
        listed.emplace(entry.path, entry.width);
    }
    for (const ThumbTask& task : tasks) {
        listed.emplace(suite::normalise_path(task.path), task.width);
    }
    std::vector<suite::ThumbEntry> rows;
    for (const std::string& image : images) {
        const std::string key = suite::normalise_path(image);
        for (const int width : THUMB_WIDTHS) {
            if (!listed.contains({key, width})) {
                rows.push_back({key, width, (thumb_dir / suite::thumb_cache_key(image, width)).string()});
            }
        }
    }
    cache.store_thumb_paths(rows);
}

// The thumbnail phase: the missing files and those of the `changed` photos made on the pool; its
// success lines are held by `pass`. Why files made could not be kept goes to `counts`, for the
// status line.
void make_thumbnails(const CacheRun& run, const std::vector<std::string>& images, suite::MetadataCache& cache,
                     CacheTabView& tab, const std::set<std::string>& changed, ThumbProcesses* processes,
                     Counts& counts, CachePass& pass)
{
    if (!run.thumb_dir) {
        throw std::runtime_error("no usable thumbnail folder");  // the action ends as failed
    }
    const std::vector<ThumbTask> tasks = collect_tasks(run, images, *run.thumb_dir, changed);
    if (run.quit->load()) {
        return;
    }
    try {
        record_unlisted_files(images, tasks, cache, *run.thumb_dir);
    } catch (...) {
        // The files serve without their rows; a later build writes them.
    }
    const std::size_t total = tasks.size();
    if (total == 0) {
        pass.hold_log("✓ All thumbnails already exist", "ok");
        return;
    }
    const int workers = run.workers;
    tab.post([&tab, total, workers] {
        tab.set_bar(CacheBar::thumbnails, std::nullopt, static_cast<double>(std::max<std::size_t>(total, 1)));
        tab.log("Generating " + count_text(total) + " thumbnails (" + std::to_string(workers) + " workers)...", "dim");
    });
    const ThumbProgress progress = [&tab, workers](std::size_t d, std::size_t t) {
        tab.post([&tab, d, t, workers] {
            tab.set_bar(CacheBar::thumbnails, static_cast<double>(d), std::nullopt);
            tab.set_count(CacheBar::thumbnails, of_text(d, t));
            tab.set_status("Generating thumbnails... " + of_text(d, t) + "  (" + std::to_string(workers) +
                           " workers)");
        });
    };
    ThumbPoolResult result;
    UnwrittenThumbnails unwritten;
    if (processes != nullptr) {
        ThumbRows rows{cache, &unwritten};
        result = run_thumb_pool(tasks, workers,
                                thumbnail_process_work(*processes, rows, cache, *run.thumb_dir, &unwritten), progress,
                                *run.pause, *run.quit);
        rows.flush();
        // The pool counted their files written; their rows, written after, were lost with them.
        result.written -= std::min(result.written, rows.lost());
    } else {
        result = run_thumb_pool(tasks, workers, thumbnail_entries_work(cache, *run.thumb_dir, &unwritten), progress,
                                *run.pause, *run.quit);
    }
    const UnwrittenCounts not_written = unwritten.counts();
    counts.thumbs_unwritten = unwritten_status(not_written);
    if (run.quit->load()) {
        return;
    }
    tab.post([&tab, done = result.done, total] {
        tab.set_bar(CacheBar::thumbnails, static_cast<double>(done), std::nullopt);
        tab.set_count(CacheBar::thumbnails, of_text(done, total));
    });
    pass.hold([&tab, result, not_written, folder = *run.thumb_dir] {
        tab.log("✓ Thumbnails: " + count_text(result.written) + " generated", "ok");
        log_unmade_thumbnails(tab, result.done, result.written, not_written, folder);
    });
}

// Posts the closing routine, which reads the quit flag when it runs; `end` says whether the run failed.
void post_done(const CacheRun& run, const Counts& counts, CacheTabView& tab, const GuardedEnd& end)
{
    post_closing(
        tab, run.quit,
        [&tab, counts] {
            if (!counts.known) {
                return;
            }
            tab.log("  " + count_text(counts.meta_new) + " metadata entries written", "dim");
            tab.log("  " + count_text(counts.meta_skipped) + " already cached", "dim");
            tab.log("  " + count_text(counts.total) + " images total", "bold");
        },
        "Done: " + count_text(counts.meta_new) + " new, " + count_text(counts.meta_skipped) + " cached, " +
            count_text(counts.total) + " total." + counts.thumbs_unwritten,
        end, "Build failed");
}

} // namespace

void cache_build(const CacheRun& run, CacheTabView& tab) noexcept
{
    Counts counts;
    std::optional<suite::MetadataCache> cache;
    const GuardedEnd end = run_guarded(tab, run.db_file, [&] {
        tab.post([&tab] { tab.set_status("Scanning images..."); });
        const std::vector<std::string> images = scan_images(run.folder, run.include_subfolders);
        counts.total = images.size();
        if (images.empty()) {
            post_no_images(tab);
            return false;
        }
        post_log(tab, "Found " + count_text(counts.total) + " images.", "bold");
        open_action_cache(run.db_file, cache, tab);
        tab.post([&tab, total = counts.total] {
            tab.set_bar(CacheBar::metadata, std::nullopt, static_cast<double>(std::max<std::size_t>(total, 1)));
        });
        // Each thumbnail thread hands its photos to a worker process of its own, when the program
        // is there.
        std::optional<ThumbProcesses> thumbnailers;
        if (!run.thumbnailer.empty() && run.thumb_dir) {
            thumbnailers.emplace(run.thumbnailer, *run.thumb_dir);
        }
        ThumbProcesses* const processes = thumbnailers ? &*thumbnailers : nullptr;
        // A cache found damaged on the way is made anew without the rows counted so far: both
        // phases then run once more, over the new file, so the end counts what it holds. The new
        // file began empty in this run, so every row found fresh there is one the run wrote.
        for (int number = 0; number < 2 && !run.quit->load(); ++number) {
            const bool done = run_cache_pass(tab, *cache, number, *run.quit, counts.known, [&](CachePass& pass) {
                counts.meta_done = 0;
                counts.meta_new = 0;
                counts.meta_skipped = 0;
                counts.thumbs_unwritten.clear();
                std::set<std::string> changed;
                read_metadata(run, images, *cache, counts, tab, changed, processes);
                if (run.quit->load()) {
                    return;
                }
                if (pass.over_new_file()) {
                    counts.meta_new += counts.meta_skipped;
                    counts.meta_skipped = 0;
                }
                pass.hold_log("✓ Metadata: " + count_text(counts.meta_new) + " new, " +
                                  count_text(counts.meta_skipped) + " already cached",
                              "ok");
                make_thumbnails(run, images, *cache, tab, changed, processes, counts, pass);
            });
            if (done) {
                break;
            }
        }
        return true;
    });
    if (cache) {
        cache->close();
    }
    if (end.closing) {
        post_done(run, counts, tab, end);
    }
}

} // namespace tagmend
