#pragma once

#include "ortelo/location/geo_box.hpp"

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ortelo {

// A memory index of the positions of every offline POI (geonames_poi), grouped by grid cell, so
// box searches over millions of rows touch only the cells they cover. Not thread-safe by itself.
class OfflinePoiIndex {
public:
    // Size of a grid cell in degrees.
    static constexpr double CELL_DEG = 0.02;

    // Reads the id, position and country code of every offline POI from `db`, replacing what the
    // index held.
    void rebuild(SQLite::Database& db);

    // Returns how many times the index has been read from the store.
    [[nodiscard]] std::size_t builds() const noexcept { return builds_; }

    // Returns the number of POIs indexed.
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

    // A POI's id and position.
    struct Located {
        std::int64_t id;
        double lat;
        double lon;
    };

    // Returns the POIs inside the box (edges included), by ascending id.
    [[nodiscard]] std::vector<Located> in_box(const DegreeBox& box) const;

    // Returns whether a POI with exactly this country code lies inside the box (edges included).
    [[nodiscard]] bool any_in_box(std::string_view country_code, const DegreeBox& box) const;

private:
    struct Entry {
        double lat;
        double lon;
        std::int64_t id;
        std::uint32_t country;  // index into countries_
    };
    struct Span {
        std::uint32_t begin;
        std::uint32_t end;
    };

    // Calls visit(entry) for the entries of every cell the box may touch and the unindexed ones;
    // stops when visit returns true. Returns whether it stopped early.
    template <typename Visit>
    bool for_each_near(const DegreeBox& box, Visit&& visit) const;

    std::vector<Entry> entries_;                      // sorted by cell, then id; unindexed ones last
    std::unordered_map<std::int64_t, Span> cells_;    // cell key -> its entries
    Span unindexed_{0, 0};                            // entries without a valid position
    std::vector<std::string> countries_;              // distinct country codes
    std::size_t builds_ = 0;                          // rebuild() calls
};

} // namespace ortelo
