#pragma once

#include "tagmend/engine/cache_run.hpp"
#include "tagmend/engine/cache_tab_view.hpp"

#include <cstddef>

namespace tagmend {

// The number of stale photos read by one ExifTool run of the refresh.
inline constexpr std::size_t CACHE_REFRESH_BATCH = 50;

// Refreshes the cache of `run.folder` on the calling (worker) thread and reports to `tab` only
// by posting: scans the photos; finds, in one pass before any ExifTool run, those whose
// imagecache.db row is missing or stale (a photo whose time cannot be read is passed over);
// reads them 50 at a time with one ExifTool run per slice and stores them with the time of that
// pass; then makes both thumbnails of every stale photo again on the thumbnail pool, replacing
// the files there (a task that makes nothing leaves the old file and row), without touching the
// status line. Nothing stale ends the run at once, no thumbnail looked at. Pauses between slices
// and tasks, stops at the next checkpoint on quit. Errors (the scan, the cache file unusable, a
// database error) become one "Error: " log line and the run still ends with its closing step,
// which reads the quit flag when it runs and says "Refresh failed". A damaged cache file is set
// aside and made anew (logged): the whole pass then runs once more over the new file
// (run_cache_pass), which counts every row fresh there as refreshed; a new file found damaged
// again fails the refresh. Never throws.
void cache_refresh(const CacheRun& run, CacheTabView& tab) noexcept;

} // namespace tagmend
