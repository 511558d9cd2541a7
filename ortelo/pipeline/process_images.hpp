#pragma once

#include "ortelo/pipeline/run_callbacks.hpp"
#include "ortelo/pipeline/run_options.hpp"

namespace ortelo {

// The batch run: scans the folder, reads every photo's GPS position, clusters the positioned
// photos, geocodes each cluster centre, settles its POI and hands it to the write step, then to
// the AI phase. Runs on the calling (worker) thread to its end and reports only through
// `callbacks`; `done` is called exactly once, also when the run stops early or fails outside a
// cluster (that failure is logged and shown as an "error" line first). Honours the stop and pause
// events of `control` between steps. Changes geocache.db, the run log and, through its
// background Overpass queries, the Overpass pool's states. Never throws.
void process_images(const RunOptions& options, const RunCallbacks& callbacks, const RunControl& control,
                    const RunEnvironment& environment = {}) noexcept;

} // namespace ortelo
