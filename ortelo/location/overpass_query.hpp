#pragma once

#include "ortelo/location/overpass_pool.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform {
class Event;
}

namespace ortelo {

// A named place from the Overpass API: its OSM "name" and the first non-empty of its tags
// amenity, tourism, shop, leisure, building (or "").
struct OverpassPoi {
    std::string name;  // the element's "name" tag
    std::string type;  // first non-empty of amenity, tourism, shop, leisure, building; or ""

    // Compares both fields.
    bool operator==(const OverpassPoi&) const = default;
};

// How query_overpass_pois searches and whom it tells.
struct OverpassQueryOptions {
    double radius_m = 25.0;                          // search radius in metres
    StatusCallback status_callback{};                // one line per step worth showing
    platform::Event* pause_flag = nullptr;           // set for the length of the all-endpoint wait
                                                     // (left set when it was set before the wait)
    platform::Event* cancel_flag = nullptr;          // tested once a second during that wait
    std::function<void(int seconds_left)> cooldown_callback{};  // countdown of that wait, ending with 0
    bool continue_on_fail = true;                    // no usable endpoint: give up (true) or wait (false)
    bool force_all_endpoints = false;                // try every endpoint the country admits
    std::string country_code{};                      // the photo's country, any case; "" when unknown
};

// Returns the Overpass query for every named node and way within `radius_m` of the position.
[[nodiscard]] std::string overpass_query_text(double lat, double lon, double radius_m);

// Asks the endpoints of `pool` for the named places around the position and returns them in
// answer order, each name once; an empty list when no endpoint answered. Changes the pool's
// states (cool-downs after 429, 504, time-outs and errors; healthy marks when forced) and its
// skip counter; may probe the pool or wait out a cool-down as OverpassQueryOptions says. Never
// throws for a failed request.
[[nodiscard]] std::vector<OverpassPoi> query_overpass_pois(OverpassPool& pool, double lat, double lon,
                                                           const OverpassQueryOptions& options = {});

// The same on the process-wide pool.
[[nodiscard]] std::vector<OverpassPoi> query_overpass_pois(double lat, double lon,
                                                           const OverpassQueryOptions& options = {});

} // namespace ortelo
