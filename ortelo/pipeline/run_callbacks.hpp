#pragma once

#include "ortelo/pipeline/ai_handover.hpp"
#include "ortelo/pipeline/poi_handover.hpp"
#include "ortelo/pipeline/run_stats.hpp"

#include <vips/vips8>

#include <functional>
#include <string>

namespace ortelo {

// The sinks through which a batch run reports. Every callback is called on the worker thread,
// except `log` and `cooldown`, which a cluster's background Overpass query also calls from its own
// thread (so `log` must take calls from two threads at once). Empty optional callbacks are skipped;
// an empty required one is treated as a sink that ignores its calls (a chooser then answers nothing).
struct RunCallbacks {
    // Required: one line of the on-screen log; level "info", "success", "warn", "error" or "skip".
    std::function<void(const std::string& level, const std::string& message)> log{};
    // Required: progress as (done, total) during the GPS read and the cluster phase.
    std::function<void(int current, int total)> progress{};
    // Required: the end of the run, exactly once, with the counters; nothing is called after it.
    std::function<void(const RunStats& stats)> done{};
    // Required: the blocking POI choice for a cluster that the POI step cannot settle itself.
    PoiChooserCallback poi_chooser{};
    // Optional: seconds left of an all-endpoint Overpass cool-down wait, then 0 once.
    std::function<void(int seconds_left)> cooldown{};
    // Optional: every 20th photo of the GPS read (1st, 21st, ...), decoded in memory, upright and
    // reduced to fit 300 x 300; has_gps says whether a position was read. The receiver may keep it.
    std::function<void(const std::string& filepath, const vips::VImage& thumb_image, bool has_gps)> thumbnail{};
    // Optional: the phase names "gps_read", "processing" and "ai" as the run enters them.
    std::function<void(const std::string& phase)> phase{};
    // Optional: the blocking offer to download a country's offline POI data.
    AutoDownloadCallback auto_download{};
    // Optional: opens the AI window for the AI phase's tasks (see AiWindowLauncher); empty when no
    // window can be shown, and the run then does not wait for one.
    AiWindowLauncher ai_window{};
};

} // namespace ortelo
