#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ortelo {

// Added to a box's half-widths when choosing the cells to visit: far above the rounding error of
// "centre ± half-width" (about 1e-14 degrees), far below a cell.
inline constexpr double EDGE_MARGIN_DEG = 1e-9;

// Grid cells over valid positions: a cell is `cell_deg` degrees on each side, counted from
// latitude -90 and longitude -180. Indexes are clamped to the grid, so a query edge beyond the
// valid range maps to the outermost cell.
struct GridCells {
    double cell_deg;

    // Returns the row of a latitude (finite input).
    [[nodiscard]] std::int64_t row(double lat) const noexcept { return index((lat + 90.0) / cell_deg, 180.0); }

    // Returns the column of a longitude (finite input).
    [[nodiscard]] std::int64_t column(double lon) const noexcept { return index((lon + 180.0) / cell_deg, 360.0); }

    // Returns the number of columns.
    [[nodiscard]] std::int64_t columns() const noexcept { return static_cast<std::int64_t>(360.0 / cell_deg) + 2; }

    // Returns the key of a cell.
    [[nodiscard]] std::int64_t key(std::int64_t row_index, std::int64_t column_index) const noexcept
    {
        return row_index * columns() + column_index;
    }

private:
    [[nodiscard]] std::int64_t index(double scaled, double span_deg) const noexcept
    {
        const double top = span_deg / cell_deg + 1.0;
        return static_cast<std::int64_t>(std::floor(std::clamp(scaled, 0.0, top)));
    }
};

} // namespace ortelo
