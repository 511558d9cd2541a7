#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/settings/poi_tab_rules.hpp"

namespace ortelo::settings {

// The counting reads of the POI Database tab on geocache.db, run on workers through the store's
// own connection (every value bound). Database errors reach the caller as SQLite::Exception.

// Returns the number of stored offline POIs of the country and, when `region_id` is not empty,
// of that region only.
[[nodiscard]] std::int64_t _actual_count(GeoCache& cache, std::string_view country_code,
                                         std::string_view region_id = "");

// Returns the codes of every country with any download record (whole or a region of it).
[[nodiscard]] std::set<std::string> downloaded_codes(GeoCache& cache);

// Reads what the downloaded-data tree shows: the download records, the city counts (city not
// empty; per code and city in SQLite's text order), the counts of POIs without a city, and the
// stored count of every country and region entry.
[[nodiscard]] DownloadTreeData read_download_tree(GeoCache& cache);

} // namespace ortelo::settings
