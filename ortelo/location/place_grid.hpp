#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ortelo {

// One place of the geocode cache as held in memory; a text is none where the row holds NULL.
struct CachedPlace {
    double lat = 0.0;
    double lon = 0.0;
    std::optional<std::string> country;
    std::optional<std::string> state;
    std::optional<std::string> city;
    std::optional<std::string> sublocation;
    std::optional<std::string> poi;
};

// The in-memory copy of the geocode cache: places in the order stored, with an index by grid
// cell so a lookup visits only the places near the position. Not thread-safe by itself.
class PlaceGrid {
public:
    // Size of a grid cell in degrees.
    static constexpr double CELL_DEG = 0.01;

    // Appends a place after every other (it becomes the last in stored order).
    void append(CachedPlace place);

    // Returns the number of places held.
    [[nodiscard]] std::size_t size() const noexcept { return places_.size(); }

    // Returns the earliest stored place inside the degree box of `half_width_deg` around the
    // position (longitude widened for the latitude) whose great-circle distance from the position
    // is at most `radius_m`; none when no place qualifies.
    [[nodiscard]] const CachedPlace* first_match(double lat, double lon, double half_width_deg,
                                                 double radius_m) const;

private:
    // Returns the earliest match found by walking every place in order.
    [[nodiscard]] const CachedPlace* scan_all(double lat, double lon, double lat_half, double lon_half,
                                              double radius_m) const;

    std::vector<CachedPlace> places_;
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells_;  // cell key -> place indexes, ascending
    std::vector<std::uint32_t> unindexed_;  // places without a valid position, ascending
};

} // namespace ortelo
