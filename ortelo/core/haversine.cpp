#include "ortelo/core/haversine.hpp"

#include <cmath>
#include <numbers>

namespace ortelo {

namespace {

constexpr double EARTH_DIAMETER_M = 12742000.0;

constexpr double radians(double degrees) noexcept
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

double haversine(double lat1, double lon1, double lat2, double lon2) noexcept
{
    const double phi1 = radians(lat1);
    const double phi2 = radians(lat2);
    const double half_dphi = radians(lat2 - lat1) / 2.0;
    const double half_dlambda = radians(lon2 - lon1) / 2.0;
    const double a = std::sin(half_dphi) * std::sin(half_dphi) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(half_dlambda) * std::sin(half_dlambda);
    return EARTH_DIAMETER_M * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

} // namespace ortelo
