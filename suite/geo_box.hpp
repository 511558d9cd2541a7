#pragma once

namespace suite {

// Geographic boxes for radius searches: one rule for every program of the suite.

// Metres per degree used to turn a search radius into degrees.
inline constexpr double METRES_PER_DEGREE = 111000.0;

// A search box around a position, in degrees: the same half-width of latitude as asked, and a
// longitude half-width widened for the latitude so that no point within the radius is left out.
struct DegreeBox {
    double lat = 0.0;       // centre
    double lon = 0.0;       // centre
    double lat_half = 0.0;  // half-width in degrees of latitude
    double lon_half = 0.0;  // half-width in degrees of longitude (360: every longitude)

    // Returns whether the point lies in the box, edges included: |Δlat| ≤ lat_half, |Δlon| ≤ lon_half.
    [[nodiscard]] bool contains(double point_lat, double point_lon) const noexcept;
};

// Returns the longitude half-width that holds every point within `half_width_deg` (an arc in
// degrees) of a point at latitude `lat`: never less than half_width_deg, 360 (every
// longitude) when the circle reaches a pole.
[[nodiscard]] double longitude_half_width(double lat, double half_width_deg) noexcept;

// Returns the widened box around (lat, lon) for a half-width in degrees of latitude.
[[nodiscard]] DegreeBox degree_box(double lat, double lon, double half_width_deg) noexcept;

// Returns whether a position is finite and within ±90 latitude and ±180 longitude.
[[nodiscard]] bool is_valid_position(double lat, double lon) noexcept;

} // namespace suite
