#include "suite/geo_box.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace suite {

namespace {

constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

} // namespace

bool DegreeBox::contains(double point_lat, double point_lon) const noexcept
{
    return std::abs(point_lat - lat) <= lat_half && std::abs(point_lon - lon) <= lon_half;
}

double longitude_half_width(double lat, double half_width_deg) noexcept
{
    if (!(half_width_deg > 0.0)) {
        return half_width_deg;  // zero, negative or NaN: nothing to widen
    }
    if (!std::isfinite(lat) || std::abs(lat) + half_width_deg >= 90.0 || half_width_deg >= 180.0) {
        return 360.0;  // the circle reaches a pole: every longitude
    }
    // The widest longitude of a circle of angular radius r around latitude φ: sin Δλ = sin r / cos φ.
    const double ratio = std::sin(half_width_deg / DEGREES_PER_RADIAN) / std::cos(lat / DEGREES_PER_RADIAN);
    if (ratio >= 1.0) {
        return 360.0;
    }
    return std::max(half_width_deg, std::asin(ratio) * DEGREES_PER_RADIAN);
}

DegreeBox degree_box(double lat, double lon, double half_width_deg) noexcept
{
    return DegreeBox{lat, lon, half_width_deg, longitude_half_width(lat, half_width_deg)};
}

bool is_valid_position(double lat, double lon) noexcept
{
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0;
}

} // namespace suite
