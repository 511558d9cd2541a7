#pragma once

#include "ortelo/core/gps_reader.hpp"
#include "ortelo/core/geo_info.hpp"
#include "ortelo/pipeline/poi_handover.hpp"
#include "platform/event.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ortelo {

class GeoCache;
class OverpassPool;

// The POI answers of one run, kept from cluster to cluster and dropped when the run ends.
struct PoiMemory {
    std::vector<Position> skipped_poi_locations;  // centres whose question the user skipped
    std::vector<SessionPoi> chosen_pois;          // every chosen name, in order; for the automatic match
    SessionPois session_pois;                     // the same entries, which the chooser may remove
};

// One cluster as the POI step sees it.
struct PoiStepInput {
    Position centre{};                     // the cluster centre
    GeoInfo geo_info{};                    // the centre's location result
    std::vector<std::string> paths;        // the cluster's photos, in cluster order
    int size = 0;                          // the number of photos
    bool needs_poi = false;                // some photo lacks a POI (or Overwrite is set)
    bool poi_sweep = false;                // POI tagging on
    bool quick_poi = false;                // quick mode: no dialog, no network
};

// The run's services and sinks the POI step uses.
struct PoiStepServices {
    GeoCache& cache;                                              // the run's open store
    OverpassPool& overpass;                                       // the endpoint pool (outlives queries)
    std::function<void(const std::string& level, const std::string& message)> log;  // on-screen log
    std::function<void(const std::string& message)> status;      // the cluster's "  {msg}" sink
    PoiChooserCallback chooser;                                   // the blocking dialog
    AutoDownloadCallback auto_download;                           // may be empty
    std::function<void(int seconds_left)> cooldown;               // may be empty
    std::shared_ptr<platform::Event> pause_flag;                  // the run's pause event
    bool continue_on_fail = true;                                 // passed to the background query
};

// Settles the POI of one cluster and returns it ("" for none): quick search, or the sweep
// (custom POI, skipped centre nearby, earlier choice nearby, candidates and the chooser), or the
// location result's POI. Remembers the chooser's answers in `memory`, stores a chosen name as a
// custom POI, and may start a detached background Overpass query that ends on its own. Store and
// callback failures reach the caller.
[[nodiscard]] std::string resolve_cluster_poi(const PoiStepInput& input, PoiMemory& memory,
                                              const PoiStepServices& services);

} // namespace ortelo
