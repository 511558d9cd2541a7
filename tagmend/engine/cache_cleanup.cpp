#include "tagmend/engine/cache_cleanup.hpp"

#include "suite/cache/metadata_cache.hpp"
#include "suite/cache/photo_missing.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "tagmend/engine/cache_steps.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace tagmend {
namespace {

namespace fs = std::filesystem;

// The counters of one run; changed only by the run's thread.
struct Counts {
    std::size_t removed_thumbs = 0;  // thumbnail files deleted
    std::size_t removed_meta = 0;    // image_meta rows deleted
    std::size_t removed_unfinished = 0; // thumbnail files killed writers left unfinished, deleted
    std::uint64_t freed_bytes = 0;   // sizes of the files deleted
};

// Posts a bar's value and count label for the entry at `position` of `count`.
void post_progress(CacheTabView& tab, CacheBar bar, std::size_t position, std::size_t count)
{
    tab.post([&tab, bar, position, count] {
        tab.set_bar(bar, static_cast<double>(position), std::nullopt);
        tab.set_count(bar, of_text(position, count));
    });
}

// Posts a finished stage's bar full: every entry counted, an empty stage's bar at its maximum of 1.
// The count already posted at a multiple of the progress step is not posted again.
void post_stage_end(CacheTabView& tab, CacheBar bar, std::size_t count)
{
    if (count != 0 && count % CACHE_CLEANUP_PROGRESS_EVERY == 0) {
        return;
    }
    tab.post([&tab, bar, count] {
        tab.set_bar(bar, static_cast<double>(std::max<std::size_t>(count, 1)), std::nullopt);
        tab.set_count(bar, of_text(count, count));
    });
}

// Posts a bar's maximum and the stage's opening log line.
void post_stage(CacheTabView& tab, CacheBar bar, std::size_t count, const char* what)
{
    tab.post([&tab, bar, count, what] {
        tab.set_bar(bar, std::nullopt, static_cast<double>(std::max<std::size_t>(count, 1)));
        tab.log("Checking " + count_text(count) + " " + what + " entries...", "dim");
    });
}

// Deletes the thumbnail file of a row when it is a thumbnail file of the folder, counting it.
void remove_file(const std::optional<fs::path>& thumb_dir, const std::string& thumb_path, Counts& counts) noexcept
{
    if (!thumb_dir) {
        return;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(thumb_path, error);
    if (suite::remove_thumbnail_file(*thumb_dir, thumb_path)) {
        ++counts.removed_thumbs;
        counts.freed_bytes += error ? 0 : size;
    }
}

// The thumbnail stage; returns the keys of the rows whose photo is missing.
std::vector<std::pair<std::string, int>> check_thumbnails(const CacheRun& run, suite::MetadataCache& cache,
                                                          Counts& counts, CacheTabView& tab)
{
    const std::vector<suite::ThumbEntry> entries = cache.all_thumb_entries();
    post_stage(tab, CacheBar::thumbnails, entries.size(), "thumbnail");
    std::vector<std::pair<std::string, int>> stale;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        run.pause->wait();
        if (run.quit->load()) {
            break;
        }
        const auto& entry = entries[i];
        if (suite::photo_missing(entry.path)) {
            stale.emplace_back(entry.path, entry.width);
            remove_file(run.thumb_dir, entry.thumb_path, counts);
        }
        if ((i + 1) % CACHE_CLEANUP_PROGRESS_EVERY == 0) {
            post_progress(tab, CacheBar::thumbnails, i + 1, entries.size());
        }
    }
    if (!run.quit->load()) {
        post_stage_end(tab, CacheBar::thumbnails, entries.size());
    }
    return stale;
}

// The metadata stage; returns the paths of the rows whose photo is missing.
std::vector<std::string> check_metadata(const CacheRun& run, suite::MetadataCache& cache, CacheTabView& tab)
{
    const std::vector<std::string> paths = cache.all_meta_paths();
    post_stage(tab, CacheBar::metadata, paths.size(), "metadata");
    std::vector<std::string> stale;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        run.pause->wait();
        if (run.quit->load()) {
            break;
        }
        if (suite::photo_missing(paths[i])) {
            stale.push_back(paths[i]);
        }
        if ((i + 1) % CACHE_CLEANUP_PROGRESS_EVERY == 0) {
            post_progress(tab, CacheBar::metadata, i + 1, paths.size());
        }
    }
    if (!run.quit->load()) {
        post_stage_end(tab, CacheBar::metadata, paths.size());
    }
    return stale;
}

// Posts the closing step, which reads the quit flag when it runs; `end` says whether the run failed.
void post_done(const CacheRun& run, const Counts& counts, CacheTabView& tab, const GuardedEnd& end)
{
    post_closing(
        tab, run.quit,
        [&tab, counts, failed = !end.failure.empty()] {
            if (counts.removed_thumbs == 0 && counts.removed_meta == 0 && counts.removed_unfinished == 0) {
                // A failed run may have stopped before it looked: it says only what it did.
                tab.log(failed ? "  Nothing removed." : "  No orphan entries found. Cache is clean.",
                        failed ? "dim" : "ok");
                return;
            }
            if (counts.removed_unfinished != 0) {
                tab.log("  " + count_text(counts.removed_unfinished) + " unfinished thumbnail files removed", "dim");
            }
            if (counts.removed_thumbs != 0) {
                tab.log("  " + count_text(counts.removed_thumbs) + " thumbnails removed (" +
                            _freed_str(counts.freed_bytes) + " freed)",
                        "dim");
            }
            if (counts.removed_meta != 0) {
                tab.log("  " + count_text(counts.removed_meta) + " metadata entries removed", "dim");
            }
        },
        "Cleanup done: " + count_text(counts.removed_thumbs) + " thumbnails, " + count_text(counts.removed_meta) +
            " metadata entries removed.",
        end, "Cleanup failed");
}

} // namespace

std::string _freed_str(std::uint64_t bytes)
{
    constexpr std::uint64_t KIB = 1024;
    constexpr std::uint64_t MIB = 1024 * 1024;
    char text[64];
    if (bytes > MIB) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1024.0 / 1024.0);
    } else if (bytes > KIB) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

void cache_cleanup(const CacheRun& run, CacheTabView& tab) noexcept
{
    Counts counts;
    std::optional<suite::MetadataCache> cache;
    const GuardedEnd end = run_guarded(tab, run.db_file, [&] {
        tab.post([&tab] { tab.set_status("Checking for orphan entries..."); });
        open_action_cache(run.db_file, cache, tab);
        if (run.thumb_dir) {
            // What thumbnail writers that were killed before their rename left.
            counts.removed_unfinished = suite::remove_unfinished_thumbnails(
                *run.thumb_dir, run.now ? run.now() : std::chrono::system_clock::now());
        }
        const auto stale_thumb_keys = check_thumbnails(run, *cache, counts, tab);
        if (!stale_thumb_keys.empty() && !run.quit->load()) {
            cache->delete_thumbs(stale_thumb_keys);
            post_log(tab, "✓ Removed " + count_text(counts.removed_thumbs) + " orphan thumbnails", "ok");
        }
        if (!run.quit->load()) {
            const auto stale_paths = check_metadata(run, *cache, tab);
            if (!stale_paths.empty() && !run.quit->load()) {
                cache->delete_meta(stale_paths);
                counts.removed_meta = stale_paths.size();
                post_log(tab, "✓ Removed " + count_text(counts.removed_meta) + " orphan metadata entries", "ok");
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
