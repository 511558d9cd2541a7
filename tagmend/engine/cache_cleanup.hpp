#pragma once

#include "tagmend/engine/cache_run.hpp"
#include "tagmend/engine/cache_tab_view.hpp"

#include <cstdint>
#include <string>

namespace tagmend {

// Entries of either cleanup stage between two progress posts.
inline constexpr std::size_t CACHE_CLEANUP_PROGRESS_EVERY = 100;

// Returns a freed byte count as the cleanup's summary writes it: above 1,048,576 in MB with one
// decimal, else above 1,024 in whole KB (rounded as printf's "%.0f"), else in bytes:
// 1,024 -> "1024 bytes", 1,025 -> "1 KB", 1,048,576 -> "1024 KB", 1,572,864 -> "1.5 MB".
[[nodiscard]] std::string _freed_str(std::uint64_t bytes);

// Cleans the whole cache in `run.db_file` (every folder; the run's folder is not used) on the
// calling (worker) thread and reports to `tab` only by posting. Thumbnail stage: every
// `thumb_meta` row whose photo the file system says does not exist loses its row, and its file
// is deleted when it is a thumbnail file inside `run.thumb_dir` (never any other file; none
// without a usable thumbnail folder), its size then counted as freed. Metadata stage: every
// `image_meta` row of such a photo is deleted. A photo that cannot be examined (no permission)
// keeps its rows. Each stage deletes its rows in one batch; pause and quit are looked at before
// each entry; after a quit no rows are deleted and the metadata stage does not run. Progress
// every 100 entries on the bars in stage order. Errors (the cache file unusable, a database
// error) become one "Error: " log line and the run still ends with its closing step, which reads
// the quit flag when it runs and says "Cleanup failed". A damaged cache file is set aside and
// made anew (logged). Never throws.
void cache_cleanup(const CacheRun& run, CacheTabView& tab) noexcept;

} // namespace tagmend
