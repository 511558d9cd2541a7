#include "ortelo/location/offline_poi_index.hpp"

#include "ortelo/location/grid_cell.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ortelo {

namespace {

constexpr GridCells CELLS{OfflinePoiIndex::CELL_DEG};

// Above this many cells a search walks every entry instead.
constexpr std::int64_t MAX_QUERY_CELLS = 20000;

constexpr std::int64_t UNINDEXED_KEY = -1;

} // namespace

void OfflinePoiIndex::rebuild(SQLite::Database& db)
{
    std::vector<std::pair<std::int64_t, Entry>> keyed;
    std::vector<std::string> countries;
    std::unordered_map<std::string, std::uint32_t> country_index;

    SQLite::Statement query{db, "SELECT id, lat, lon, country_code FROM geonames_poi"};
    while (query.executeStep()) {
        const double lat = query.getColumn(1).getDouble();
        const double lon = query.getColumn(2).getDouble();
        const auto code_column = query.getColumn(3);
        // A NULL code never equals a bound value; keep it apart from the empty text.
        std::string code = code_column.isNull() ? std::string("\0null", 5) : code_column.getString();
        auto [slot, inserted] = country_index.try_emplace(code, static_cast<std::uint32_t>(countries.size()));
        if (inserted) {
            countries.push_back(std::move(code));
        }
        const std::int64_t key =
            is_valid_position(lat, lon) ? CELLS.key(CELLS.row(lat), CELLS.column(lon)) : UNINDEXED_KEY;
        keyed.emplace_back(key, Entry{lat, lon, query.getColumn(0).getInt64(), slot->second});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Unindexed entries (key -1) go last.
        const bool a_last = a.first == UNINDEXED_KEY;
        const bool b_last = b.first == UNINDEXED_KEY;
        if (a_last != b_last) {
            return b_last;
        }
        return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
    });

    std::vector<Entry> entries;
    entries.reserve(keyed.size());
    std::unordered_map<std::int64_t, Span> cells;
    Span unindexed{0, 0};
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t j = i;
        while (j < keyed.size() && keyed[j].first == keyed[i].first) {
            entries.push_back(keyed[j].second);
            ++j;
        }
        const Span span{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)};
        if (keyed[i].first == UNINDEXED_KEY) {
            unindexed = span;
        } else {
            cells.emplace(keyed[i].first, span);
        }
        i = j;
    }
    entries_ = std::move(entries);
    cells_ = std::move(cells);
    unindexed_ = unindexed;
    ++builds_;
    countries_ = std::move(countries);
}

template <typename Visit>
bool OfflinePoiIndex::for_each_near(const DegreeBox& box, Visit&& visit) const
{
    const auto visit_span = [&](Span span) {
        for (std::uint32_t i = span.begin; i < span.end; ++i) {
            if (visit(entries_[i])) {
                return true;
            }
        }
        return false;
    };
    if (!is_valid_position(box.lat, box.lon) || !std::isfinite(box.lat_half) || box.lon_half >= 180.0 ||
        box.lat_half < 0.0 || box.lon_half < 0.0) {
        return visit_span(Span{0, static_cast<std::uint32_t>(entries_.size())});
    }
    // A margin far above the rounding of the edges keeps every POI of the box in the cells visited.
    const double lat_reach = box.lat_half + EDGE_MARGIN_DEG;
    const double lon_reach = box.lon_half + EDGE_MARGIN_DEG;
    const std::int64_t row_first = CELLS.row(box.lat - lat_reach);
    const std::int64_t row_last = CELLS.row(box.lat + lat_reach);
    const std::int64_t col_first = CELLS.column(box.lon - lon_reach);
    const std::int64_t col_last = CELLS.column(box.lon + lon_reach);
    if ((row_last - row_first + 1) * (col_last - col_first + 1) > MAX_QUERY_CELLS) {
        return visit_span(Span{0, static_cast<std::uint32_t>(entries_.size())});
    }
    for (std::int64_t row = row_first; row <= row_last; ++row) {
        for (std::int64_t col = col_first; col <= col_last; ++col) {
            if (const auto found = cells_.find(CELLS.key(row, col)); found != cells_.end()) {
                if (visit_span(found->second)) {
                    return true;
                }
            }
        }
    }
    return visit_span(unindexed_);
}

std::vector<OfflinePoiIndex::Located> OfflinePoiIndex::in_box(const DegreeBox& box) const
{
    std::vector<Located> found;
    for_each_near(box, [&](const Entry& entry) {
        if (box.contains(entry.lat, entry.lon)) {
            found.push_back(Located{entry.id, entry.lat, entry.lon});
        }
        return false;
    });
    std::sort(found.begin(), found.end(), [](const Located& a, const Located& b) { return a.id < b.id; });
    return found;
}

bool OfflinePoiIndex::any_in_box(std::string_view country_code, const DegreeBox& box) const
{
    const auto found = std::find(countries_.begin(), countries_.end(), country_code);
    if (found == countries_.end()) {
        return false;
    }
    const auto country = static_cast<std::uint32_t>(found - countries_.begin());
    return for_each_near(box, [&](const Entry& entry) {
        return entry.country == country && box.contains(entry.lat, entry.lon);
    });
}

} // namespace ortelo
