#include "ortelo/location/place_grid.hpp"

#include "ortelo/core/haversine.hpp"
#include "ortelo/location/geo_box.hpp"
#include "ortelo/location/grid_cell.hpp"

#include <cmath>
#include <limits>

namespace ortelo {

namespace {

constexpr GridCells CELLS{PlaceGrid::CELL_DEG};

// Above this many cells a query walks the whole list instead.
constexpr std::int64_t MAX_QUERY_CELLS = 4096;

} // namespace

void PlaceGrid::append(CachedPlace place)
{
    const auto index = static_cast<std::uint32_t>(places_.size());
    if (is_valid_position(place.lat, place.lon)) {
        cells_[CELLS.key(CELLS.row(place.lat), CELLS.column(place.lon))].push_back(index);
    } else {
        unindexed_.push_back(index);
    }
    places_.push_back(std::move(place));
}

const CachedPlace* PlaceGrid::first_match(double lat, double lon, double half_width_deg, double radius_m) const
{
    const DegreeBox box = degree_box(lat, lon, half_width_deg);
    const auto matches = [&](const CachedPlace& place) {
        return box.contains(place.lat, place.lon) && haversine(lat, lon, place.lat, place.lon) <= radius_m;
    };

    if (!is_valid_position(lat, lon) || !std::isfinite(box.lat_half) || box.lon_half >= 180.0) {
        return scan_all(lat, lon, box.lat_half, box.lon_half, radius_m);
    }
    // A margin far above the rounding of the edges keeps every place of the box in the cells visited.
    const double lat_reach = box.lat_half + EDGE_MARGIN_DEG;
    const double lon_reach = box.lon_half + EDGE_MARGIN_DEG;
    const std::int64_t row_first = CELLS.row(lat - lat_reach);
    const std::int64_t row_last = CELLS.row(lat + lat_reach);
    const std::int64_t col_first = CELLS.column(lon - lon_reach);
    const std::int64_t col_last = CELLS.column(lon + lon_reach);
    if ((row_last - row_first + 1) * (col_last - col_first + 1) > MAX_QUERY_CELLS) {
        return scan_all(lat, lon, box.lat_half, box.lon_half, radius_m);
    }

    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    const auto consider = [&](const std::vector<std::uint32_t>& indexes) {
        for (const std::uint32_t index : indexes) {
            if (index >= best) {
                break;  // ascending: nothing later in this list can be earlier
            }
            if (matches(places_[index])) {
                best = index;
                break;
            }
        }
    };
    for (std::int64_t row = row_first; row <= row_last; ++row) {
        for (std::int64_t col = col_first; col <= col_last; ++col) {
            if (const auto found = cells_.find(CELLS.key(row, col)); found != cells_.end()) {
                consider(found->second);
            }
        }
    }
    consider(unindexed_);
    return best == std::numeric_limits<std::uint32_t>::max() ? nullptr : &places_[best];
}

const CachedPlace* PlaceGrid::scan_all(double lat, double lon, double lat_half, double lon_half,
                                       double radius_m) const
{
    const DegreeBox box{lat, lon, lat_half, lon_half};
    for (const CachedPlace& place : places_) {
        if (box.contains(place.lat, place.lon) && haversine(lat, lon, place.lat, place.lon) <= radius_m) {
            return &place;
        }
    }
    return nullptr;
}

} // namespace ortelo
