#pragma once

#include "ortelo/location/reverse_geocoder.hpp"
#include "ortelo/pipeline/image_scan.hpp"
#include "platform/event.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace ortelo {

class OverpassPool;

// What one batch run is asked to do; read once when the run starts.
struct RunOptions {
    std::filesystem::path folder;         // the folder to process
    bool include_subfolders = false;      // walk the whole tree
    std::filesystem::path cache_db_path;  // geocache.db (the window passes geocache_db_path())
    bool overwrite = false;               // do not read existing fields; every cluster needs a POI
    bool poi_sweep = false;               // POI tagging on
    bool continue_on_fail = true;         // background Overpass queries give up at once without endpoints
    bool ai_analyze = false;              // run the AI phase after the clusters
    bool quick_poi = false;               // POI from custom POIs and offline tables only, no dialog
    bool tag_location = true;             // write country, state, city and sublocation (and the POI)
};

// The stop and pause events of one run. The window makes fresh ones for every Start (fresh()) and
// keeps them to set and clear; the run and its background queries share them, so an earlier run
// still winding down never sees the events of a later one.
struct RunControl {
    std::shared_ptr<platform::Event> cancel_flag;  // set: stop after the current step
    std::shared_ptr<platform::Event> pause_flag;   // set: paused

    // Returns a pair of new, clear events.
    [[nodiscard]] static RunControl fresh()
    {
        return {std::make_shared<platform::Event>(), std::make_shared<platform::Event>()};
    }
};

// The services a run uses; the defaults are the real ones, tests replace them.
struct RunEnvironment {
    GeocoderTiming geocoder_timing{};         // Nominatim clock, waits and time-out
    std::string nominatim_url = nominatim_base_url();  // base of "/reverse"
    OverpassPool* overpass_pool = nullptr;    // null: the process-wide pool; must outlive background queries
    DirectoryLister lister{};                 // empty: list_directory
    unsigned gps_read_threads = 0;            // 0: one per processor, at most 8; 1: read on the worker
    std::chrono::milliseconds ai_wait_step{2000};  // the AI phase's wait between looks at the stop event
};

} // namespace ortelo
