#pragma once

#include "platform/event.hpp"
#include "tagmend/engine/cache_tab_view.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tagmend {

// Everything one "Build cache" run works with, taken when it is started.
struct CacheBuildRun {
    std::filesystem::path folder;                           // the folder to build for
    bool include_subfolders = true;                         // "Process subfolders"
    std::string et_path;                                    // the ExifTool to read with
    std::filesystem::path db_file;                          // imagecache.db
    std::optional<std::filesystem::path> thumb_dir;         // the thumbnail folder; nothing: none usable
    int workers = 2;                                        // thumbnail threads
    std::shared_ptr<platform::Event> pause;                 // set: running; cleared: paused
    std::shared_ptr<std::atomic<bool>> quit;                // true: stop at the next checkpoint
};

// The number of photos read by one ExifTool run of the build.
inline constexpr std::size_t CACHE_BUILD_BATCH = 50;

// Builds the cache of `run.folder` on the calling (worker) thread and reports to `tab` only by
// posting: scans the photos; reads, 50 at a time, those whose imagecache.db row is missing or
// stale with one ExifTool run per slice and stores them with the modification time read before
// the read; then makes, on the thumbnail pool, every 300 and 600 px thumbnail whose file does not
// exist; then closes the cache and posts the closing lines, which read the quit flag when they
// run. Pauses between slices and tasks, stops at the next checkpoint on quit. Errors (the cache
// file unusable, a database error) become one "Error: " log line and the run still ends with its
// closing step. Never throws.
void cache_build(const CacheBuildRun& run, CacheTabView& tab) noexcept;

} // namespace tagmend
