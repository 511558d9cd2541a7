#pragma once

#include "ortelo/core/geo_info.hpp"
#include "platform/event.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortelo {

class GeoCache;

// The chooser's answer for "no POI for this cluster in this run".
inline constexpr std::string_view POI_SKIP = "__skip__";
// The chooser's answer after it stored the place as having no POI (an empty-named custom POI).
inline constexpr std::string_view POI_SKIP_PERMANENT = "__skip_permanent__";

// A POI offered to the user: its name and where it came from ("OSM (12m)", "nominatim", an
// Overpass tag value, or "").
struct PoiCandidate {
    std::string name;
    std::string type;

    // Compares both fields.
    bool operator==(const PoiCandidate&) const = default;
};

// A POI name the user chose in this run, at the centre of the cluster it was chosen for.
struct SessionPoi {
    double lat = 0.0;
    double lon = 0.0;
    std::string name;

    // Compares every field.
    bool operator==(const SessionPoi&) const = default;
};

// The run's list of chosen POIs that the chooser may shorten in place.
using SessionPois = std::vector<SessionPoi>;

// What a cluster's background Overpass query shares with the worker and the chooser. The query
// thread fills `result` once and only then sets `done`; readers look at `result` only after
// `done` is set. The worker sets `cancel` when the chooser has closed; a later answer is dropped.
struct OverpassBackground {
    std::vector<PoiCandidate> result;  // the late candidates, each with name and type
    platform::Event done;              // set when the query has ended, or was never started
    platform::Event cancel;            // set by the worker once the chooser has answered
};

// Everything the chooser is shown for one cluster. The pointers are never null and stay valid
// until the chooser callback returns.
struct PoiChooserRequest {
    std::vector<std::string> filepaths;        // the cluster's photos, in cluster order
    std::vector<PoiCandidate> poi_list;        // the candidates, in display order
    double lat = 0.0;                          // the cluster centre
    double lon = 0.0;
    GeoCache* cache = nullptr;                 // the run's open store (custom POIs, wider search)
    std::optional<GeoInfo> geo_info;           // the centre's location result
    std::vector<std::string> session_names;    // earlier choices offered for this cluster
    SessionPois* session_pois = nullptr;       // the run's own list: the chooser may erase entries
                                               // while the worker waits; only it changes it then
    int cluster_size = 1;                      // photos in the cluster
    std::string country_code;                  // upper-case ISO code of the centre, or ""
    std::shared_ptr<OverpassBackground> overpass_bg;  // the cluster's background query, never null
};

// Asks the user for a cluster's POI; called on the worker thread and blocks until answered.
// Returns a POI name, POI_SKIP, POI_SKIP_PERMANENT, or nothing (closed without a decision).
using PoiChooserCallback = std::function<std::optional<std::string>(const PoiChooserRequest& request)>;

// Offers to download a country's offline POI data; called on the worker thread with the upper-case
// ISO code, the country's name and the cluster centre; blocks until the offer and any download
// have ended; returns whether offline POI data was downloaded and imported.
using AutoDownloadCallback =
    std::function<bool(const std::string& country_code, const std::string& country_name, double lat, double lon)>;

} // namespace ortelo
