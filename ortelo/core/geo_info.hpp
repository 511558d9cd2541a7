#pragma once

#include <optional>
#include <string>

namespace ortelo {

// The location record of one position: what the reverse geocoder answers and the geocode cache
// returns. Every value is a text, empty when nothing is known.
struct GeoInfo {
    std::string country;
    std::optional<std::string> country_code;  // upper case; only in a fresh service answer, never from the cache
    std::string state;
    std::string city;
    std::string sublocation;
    std::string poi;

    // Compares every field.
    bool operator==(const GeoInfo&) const = default;
};

} // namespace ortelo
