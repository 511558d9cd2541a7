#pragma once

#include <filesystem>

namespace tagmend {

// The work of a thumbnail worker process: reads requests (thumb_worker_frames.hpp) from the
// descriptor `in` until it ends and, for each, makes the photo's thumbnails into `folder` with the
// suite's one generator (suite::make_thumbnail_entries: each file written to a temporary name and
// renamed over its key, nothing recorded) and writes the reply to the descriptor `out` once the
// files are in place, with why each file made that could not be written was not (its errno). Returns the exit status: 0 once the requests have ended, 1 when a reply
// cannot be written, 2 when a request is damaged. Never throws.
int serve_thumbnail_requests(int in, int out, const std::filesystem::path& folder) noexcept;

} // namespace tagmend
