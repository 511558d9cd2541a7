#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace vistaro {

// Half the side, in degrees of latitude, of the box around a city that the downloaded-POI search
// looks in (about 30 km).
inline constexpr double CITY_BOX_DEGREES = 30.0 / 111.0;

// Returns the custom POIs of the location store `geocache` (the geolocation program's
// geocache.db, opened read-only for this call with the 5 s busy time-out), by name, those with
// an empty name left out, each as {"name", "lat", "lon", "country", "state", "city",
// "sublocation"}: the place parts come from the nearest cached geocoding result less than 0.002
// degrees away on both axes (smallest sum of the two differences), else empty texts. An empty
// list when the store is missing or cannot be read. Never throws.
[[nodiscard]] nlohmann::ordered_json read_custom_pois(const std::filesystem::path& geocache) noexcept;

// The Location Painter's suggestion lists, gathered from photo records and cached geocoding
// results: countries; cities and states by country; sublocations by city alone.
class LocationChoices {
public:
    // Adds one place: the country (when not empty) with its city and state (each when not
    // empty); independently of the country, the sublocation under its city when both are set.
    void add(std::string_view country, std::string_view state, std::string_view city, std::string_view sublocation);

    // Adds every cached geocoding result with a country from `geocache` (read-only, as above).
    // A failure keeps what was added before it. Never throws.
    void add_geocache(const std::filesystem::path& geocache) noexcept;

    // Returns {"pois": `pois`, "countries", "cities_by_country", "states_by_country",
    // "sublocations_by_city"}, every list once per name in code-point order.
    [[nodiscard]] nlohmann::ordered_json to_json(nlohmann::ordered_json pois) const;

private:
    std::set<std::string> countries_;
    std::map<std::string, std::set<std::string>> cities_by_country_;
    std::map<std::string, std::set<std::string>> states_by_country_;
    std::map<std::string, std::set<std::string>> sublocations_by_city_;
};

// Returns up to eight downloaded POIs of `geocache` whose names start with `query` (LIKE: "%"
// and "_" typed by the user act as wildcards, A to Z match in either case), each name once, as
// {"name", "lat", "lon"}: within the country whose downloaded extract has the name `country`
// (exact) when there is one, and then within the box around the first cached position of
// `city` (latitude +-CITY_BOX_DEGREES, longitude widened for the latitude by suite::longitude_half_width). Without such a
// country every country is searched and the city ignored. An empty list for a query of fewer
// than two characters (the store is not opened), a missing store or any failure. Never throws.
[[nodiscard]] nlohmann::ordered_json search_downloaded_pois(const std::filesystem::path& geocache,
                                                            std::string_view query, std::string_view country,
                                                            std::string_view city) noexcept;

} // namespace vistaro
