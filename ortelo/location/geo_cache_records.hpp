#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ortelo {

// One custom POI as list_custom_pois returns it.
struct CustomPoi {
    std::int64_t id = 0;
    double lat = 0.0;
    double lon = 0.0;
    std::string name;                          // empty: a place marked as having no POI
    double radius_m = 0.0;
    bool user_added = false;                   // saved explicitly by the user
    std::optional<std::string> last_verified;  // database time text, or none

    // Compares every field.
    bool operator==(const CustomPoi&) const = default;
};

// One row of stats_location.
struct LocationCount {
    std::string country;
    std::string state;
    std::string city;
    std::int64_t count = 0;

    // Compares every field.
    bool operator==(const LocationCount&) const = default;
};

// A name with a count: a country with its total, or a POI name with its count.
struct NameCount {
    std::string name;
    std::int64_t count = 0;

    // Compares every field.
    bool operator==(const NameCount&) const = default;
};

// One offline POI found near a position by lookup_geonames.
struct OfflinePoi {
    std::string name;
    std::string type;          // "GN:" + feature code, or + feature class when the code is empty
    std::int64_t distance_m = 0;  // whole metres, halves to even
    std::string feature_code;  // empty when the stored code is empty or missing

    // Compares every field.
    bool operator==(const OfflinePoi&) const = default;
};

// One offline POI as the extract import hands it to replace_offline_pois; its country code and
// region id come from the download record.
struct OfflinePoiRow {
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
    std::string feature_class;  // the POI tag key, e.g. "amenity"
    std::string feature_code;   // its value, e.g. "cafe"
    std::string state;
    std::string city;
};

// One row of geonames_downloads: a downloaded country (empty region_id) or region extract.
struct DownloadRecord {
    std::string country_code;
    std::optional<std::string> country_name;
    std::string region_id;                     // empty for a whole country
    std::string region_name;
    std::optional<std::string> downloaded_at;  // local ISO 8601 date-time text as the import wrote it
    std::optional<std::int64_t> file_size;     // bytes announced by the download
    std::optional<std::int64_t> poi_count;

    // Compares every field.
    bool operator==(const DownloadRecord&) const = default;
};

// A download older than the age asked for (or with an unreadable date).
struct ExpiredDownload {
    std::string code;
    std::optional<std::string> name;
    std::string downloaded;
    std::int64_t age_days = 0;  // whole days, 9999 when the stored date cannot be read

    // Compares every field.
    bool operator==(const ExpiredDownload&) const = default;
};

} // namespace ortelo
