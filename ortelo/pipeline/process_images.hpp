#pragma once

#include "ortelo/pipeline/run_callbacks.hpp"
#include "ortelo/pipeline/run_options.hpp"

namespace ortelo {

// The batch run: scans the folder, reads every photo's GPS position, clusters the positioned
// photos, geocodes each cluster centre, settles its POI, writes the missing location fields into
// the photos, then hands the photos still without AI data to the AI window (callbacks.ai_window)
// and waits for it. Runs on the calling (worker) thread to its end and reports only through
// `callbacks`; `done` is called exactly once, also when the run stops early or fails outside a
// cluster (that failure is logged and shown as an "error" line first). Honours the stop and pause
// events of `control` between steps. Changes the photos, geocache.db (cache and statistics), the
// written photos' imagecache.db rows (deleted), the run log and, through its background Overpass
// queries, the Overpass pool's states. Never throws.
void process_images(const RunOptions& options, const RunCallbacks& callbacks, const RunControl& control,
                    const RunEnvironment& environment = {}) noexcept;

} // namespace ortelo
