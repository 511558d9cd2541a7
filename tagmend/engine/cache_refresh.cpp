#include "tagmend/engine/cache_refresh.hpp"

#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "tagmend/engine/cache_steps.hpp"
#include "tagmend/engine/folder_scan.hpp"
#include "tagmend/engine/slice_read.hpp"
#include "tagmend/engine/thumb_pool.hpp"
#include "tagmend/engine/unwritten_thumbnails.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tagmend {
namespace {

// The counters of one run; changed only by the run's thread.
struct Counts {
    std::size_t total = 0;      // photos scanned
    std::size_t refreshed = 0;  // entries the reads answered and the cache was handed
    std::string thumbs_unwritten;  // what the status line ends with when thumbnails could not be written
    bool known = true;             // false once the counts tell nothing (a file made anew found damaged again)
};

// What the freshness look found.
struct Look {
    std::vector<TimedPath> stale;  // the photos whose row is missing or stale, with the stamp each was judged by
    std::size_t fresh = 0;         // the photos whose row is fresh
};

// The freshness look over every photo whose stamp can be read.
Look find_stale(const std::vector<std::string>& images, suite::MetadataCache& cache)
{
    Look look;
    for (const auto& image : images) {
        const std::optional<suite::FileStamp> stamp = suite::file_stamp(image);
        if (!stamp) {
            continue;
        }
        if (cache.get_cached_meta(image, *stamp)) {
            ++look.fresh;
        } else {
            look.stale.push_back({image, *stamp});
        }
    }
    return look;
}

// The metadata phase: every slice of the stale photos not yet stopped by quit, one ExifTool run each.
void read_metadata(const CacheRun& run, const std::vector<TimedPath>& stale, suite::MetadataCache& cache,
                   Counts& counts, CacheTabView& tab)
{
    std::size_t meta_done = 0;
    for (std::size_t offset = 0; offset < stale.size(); offset += CACHE_REFRESH_BATCH) {
        run.pause->wait();
        if (run.quit->load()) {
            return;
        }
        const std::size_t end = std::min(stale.size(), offset + CACHE_REFRESH_BATCH);
        const std::vector<TimedPath> slice(stale.begin() + static_cast<std::ptrdiff_t>(offset),
                                           stale.begin() + static_cast<std::ptrdiff_t>(end));
        counts.refreshed += read_and_store(cache, run.et_path, slice);
        meta_done += slice.size();
        tab.post([&tab, d = meta_done, t = stale.size()] {
            tab.set_bar(CacheBar::metadata, static_cast<double>(d), std::nullopt);
            tab.set_count(CacheBar::metadata, of_text(d, t));
            tab.set_status("Refreshing metadata... " + of_text(d, t));
        });
    }
}

// Returns how many photos of `widths_made` (thumbnail files written per photo) have every width.
std::size_t photos_with_every_width(const std::map<std::string, std::size_t>& widths_made)
{
    return static_cast<std::size_t>(std::count_if(widths_made.begin(), widths_made.end(), [](const auto& entry) {
        return entry.second == std::size(THUMB_WIDTHS);
    }));
}

// Returns how many photos the cache lists a thumbnail of every width for.
std::size_t photos_with_thumbnails(suite::MetadataCache& cache)
{
    std::map<std::string, std::size_t> listed;
    for (const suite::ThumbEntry& entry : cache.all_thumb_entries()) {
        ++listed[entry.path];
    }
    return photos_with_every_width(listed);
}

// The thumbnail phase: both widths of every stale photo made again on the pool; its success
// lines are held by `pass`. Why files made could not be kept goes to `counts`, for the status line.
void make_thumbnails(const CacheRun& run, const std::vector<TimedPath>& stale, suite::MetadataCache& cache,
                     CacheTabView& tab, Counts& counts, CachePass& pass)
{
    if (!run.thumb_dir) {
        throw std::runtime_error("no usable thumbnail folder");  // the action ends as failed
    }
    std::vector<ThumbTask> tasks;
    for (const auto& photo : stale) {
        for (const int width : THUMB_WIDTHS) {
            tasks.push_back({photo.path, width});
        }
    }
    const std::size_t total = tasks.size();
    tab.post([&tab, total] {
        tab.set_bar(CacheBar::thumbnails, std::nullopt, static_cast<double>(std::max<std::size_t>(total, 1)));
        tab.log("Regenerating " + count_text(total) + " thumbnails...", "dim");
    });
    // Files written per photo, so the closing line counts photos whose thumbnails were all made.
    std::mutex made_lock;
    std::map<std::string, std::size_t> made;
    UnwrittenThumbnails unwritten;
    const ThumbTaskWork entry = thumbnail_entry_work(cache, *run.thumb_dir, &unwritten);
    const ThumbTaskWork work = [&entry, &made_lock, &made](const ThumbTask& task) {
        const bool wrote = entry(task);
        if (wrote) {
            const std::scoped_lock guard(made_lock);
            ++made[task.path];
        }
        return wrote;
    };
    const ThumbProgress progress = [&tab](std::size_t d, std::size_t t) {
        tab.post([&tab, d, t] {
            tab.set_bar(CacheBar::thumbnails, static_cast<double>(d), std::nullopt);
            tab.set_count(CacheBar::thumbnails, of_text(d, t));
        });
    };
    const ThumbPoolResult result = run_thumb_pool(tasks, run.workers, work, progress, *run.pause, *run.quit);
    const UnwrittenCounts not_written = unwritten.counts();
    counts.thumbs_unwritten = unwritten_status(not_written);
    if (run.quit->load()) {
        return;
    }
    // Over a file made anew in this run, what it holds is what the run made, in this pass or the
    // one before it over the same file.
    const std::size_t photos_made =
        pass.over_new_file() ? photos_with_thumbnails(cache) : photos_with_every_width(made);
    pass.hold([&tab, result, photos_made, not_written, folder = *run.thumb_dir] {
        tab.log("✓ Thumbnails regenerated for " + count_text(photos_made) + " images", "ok");
        log_unmade_thumbnails(tab, result.done, result.written, not_written, folder);
    });
}

// Posts the closing step, which reads the quit flag when it runs; `end` says whether the run failed.
void post_done(const CacheRun& run, const Counts& counts, CacheTabView& tab, const GuardedEnd& end)
{
    post_closing(
        tab, run.quit,
        [&tab, counts] {
            if (!counts.known) {
                return;
            }
            tab.log("  " + count_text(counts.refreshed) + " images refreshed", "ok");
            tab.log("  " + count_text(counts.total) + " images total", "bold");
        },
        "Done: " + count_text(counts.refreshed) + " refreshed out of " + count_text(counts.total) + " images." +
            counts.thumbs_unwritten,
        end, "Refresh failed");
}

} // namespace

void cache_refresh(const CacheRun& run, CacheTabView& tab) noexcept
{
    Counts counts;
    std::optional<suite::MetadataCache> cache;
    const GuardedEnd end = run_guarded(tab, run.db_file, [&] {
        tab.post([&tab] { tab.set_status("Scanning images and checking for changes..."); });
        const std::vector<std::string> images = scan_images(run.folder, run.include_subfolders);
        counts.total = images.size();
        if (images.empty()) {
            post_no_images(tab);
            return false;
        }
        open_action_cache(run.db_file, cache, tab);
        // A cache found damaged on the way is made anew without the rows refreshed so far: the
        // pass then runs once more, over the new file, so the end counts what it holds. The new
        // file began empty in this run, so every row found fresh there is one the run wrote.
        bool closing = true;
        for (int number = 0; number < 2; ++number) {
            const bool done = run_cache_pass(tab, *cache, number, *run.quit, counts.known, [&](CachePass& pass) {
                Look look = find_stale(images, *cache);
                if (pass.renewed() && !pass.over_new_file()) {
                    // The look itself found the damage: the new file is looked at whole.
                    pass.restart();
                    look = find_stale(images, *cache);
                }
                if (pass.renewed()) {
                    return;  // the new file was found damaged too
                }
                counts.refreshed = pass.over_new_file() ? look.fresh : 0;
                if (number > 0 && look.stale.empty()) {
                    // The first pass wrote every row into the new file, thumbnails included.
                    pass.hold_log("✓ Metadata refreshed for " + count_text(counts.refreshed) + " images", "ok");
                    pass.hold_log("✓ Thumbnails regenerated for " + count_text(photos_with_thumbnails(*cache)) +
                                      " images",
                                  "ok");
                    return;
                }
                counts.thumbs_unwritten.clear();
                post_log(tab,
                         "Found " + count_text(look.stale.size()) + " stale / uncached images out of " +
                             count_text(counts.total) + ".",
                         "bold");
                if (look.stale.empty()) {
                    tab.post([&tab] {
                        tab.log("✓ All metadata up to date.", "ok");
                        tab.finish();
                        tab.set_status("All metadata up to date.");
                    });
                    closing = false;
                    return;
                }
                tab.post([&tab, count = look.stale.size()] {
                    tab.set_bar(CacheBar::metadata, std::nullopt, static_cast<double>(std::max<std::size_t>(count, 1)));
                });
                read_metadata(run, look.stale, *cache, counts, tab);
                if (run.quit->load()) {
                    return;
                }
                pass.hold_log("✓ Metadata refreshed for " + count_text(counts.refreshed) + " images", "ok");
                make_thumbnails(run, look.stale, *cache, tab, counts, pass);
            });
            if (done) {
                break;
            }
        }
        return closing;
    });
    if (cache) {
        cache->close();
    }
    if (end.closing) {
        post_done(run, counts, tab, end);
    }
}

} // namespace tagmend
