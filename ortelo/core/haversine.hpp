#pragma once

namespace ortelo {

// Returns the great-circle distance in metres between two points given in signed decimal
// degrees, by the haversine formula on a sphere of diameter 12 742 000 m.
[[nodiscard]] double haversine(double lat1, double lon1, double lat2, double lon2) noexcept;

} // namespace ortelo
