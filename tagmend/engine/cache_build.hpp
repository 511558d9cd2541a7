#pragma once

#include "tagmend/engine/cache_run.hpp"
#include "tagmend/engine/cache_tab_view.hpp"

#include <cstddef>

namespace tagmend {

// The number of photos read by one ExifTool run of the build.
inline constexpr std::size_t CACHE_BUILD_BATCH = 50;

// Builds the cache of `run.folder` on the calling (worker) thread and reports to `tab` only by
// posting: scans the photos; reads, 50 at a time, those whose imagecache.db row is missing or
// stale with one ExifTool run per slice (on `run.slice_readers` readers at once, each starting
// the next slice's read as soon as it is done, ahead of the slices' turns; rows, counts and posts
// as if read one after another) and stores them with the modification time read before the read;
// then makes, on the thumbnail pool, every 300 and 600 px thumbnail whose file does not exist
// (each pool thread through a worker process of `run.thumbnailer` when it can be started, else
// itself); then closes the cache and posts the closing lines, which read the quit flag when they
// run. Pauses between slices and tasks, stops at the next checkpoint on quit. Errors (the cache
// file unusable, a database error) become one "Error: " log line and the run still ends with its
// closing step, which says "Build failed". A damaged cache file is set aside and made anew
// (logged): both phases then run once more over the new file (run_cache_pass), which counts every
// row fresh there as new; a new file found damaged again fails the build. Never throws.
void cache_build(const CacheRun& run, CacheTabView& tab) noexcept;

} // namespace tagmend
