// The statistics of the location store: how many photos were written with each location and POI.
#include "ortelo/location/geo_cache.hpp"

#include <SQLiteCpp/Statement.h>

namespace ortelo {

namespace {

// Returns the (name, count) rows of a query whose first two columns are those.
std::vector<NameCount> name_counts(SQLite::Statement& query)
{
    std::vector<NameCount> rows;
    while (query.executeStep()) {
        rows.push_back(NameCount{query.getColumn(0).getString(), query.getColumn(1).getInt64()});
    }
    return rows;
}

} // namespace

// ---- statistics ----

void GeoCache::record_location(std::string_view country, std::string_view state, std::string_view city) noexcept
{
    if (country.empty() && city.empty()) {
        return;
    }
    try {
        const Lock lock{lock_};
        SQLite::Statement upsert{conn(), "INSERT INTO stats_location (country, state, city, count) VALUES (?, ?, ?, 1) "
                                         "ON CONFLICT(country, state, city) DO UPDATE SET count = count + 1"};
        upsert.bind(1, std::string{country});
        upsert.bind(2, std::string{state});
        upsert.bind(3, std::string{city});
        upsert.exec();
    } catch (...) {
        // A photo that cannot be counted simply goes uncounted.
    }
}

void GeoCache::record_poi(std::string_view name) noexcept
{
    if (name.empty()) {
        return;
    }
    try {
        const Lock lock{lock_};
        SQLite::Statement upsert{conn(), "INSERT INTO stats_poi (name, count) VALUES (?, 1) "
                                         "ON CONFLICT(name) DO UPDATE SET count = count + 1"};
        upsert.bind(1, std::string{name});
        upsert.exec();
    } catch (...) {
        // A photo that cannot be counted simply goes uncounted.
    }
}

std::vector<NameCount> GeoCache::get_top_countries(int limit)
{
    const Lock lock{lock_};
    SQLite::Statement query{conn(), "SELECT country, SUM(count) as total FROM stats_location WHERE country != '' "
                                    "GROUP BY country ORDER BY total DESC LIMIT ?"};
    query.bind(1, limit);
    return name_counts(query);
}

std::vector<LocationCount> GeoCache::get_stats_locations()
{
    const Lock lock{lock_};
    SQLite::Statement query{conn(), "SELECT country, state, city, count FROM stats_location ORDER BY count DESC"};
    std::vector<LocationCount> rows;
    while (query.executeStep()) {
        rows.push_back(LocationCount{query.getColumn(0).getString(), query.getColumn(1).getString(),
                                     query.getColumn(2).getString(), query.getColumn(3).getInt64()});
    }
    return rows;
}

std::vector<NameCount> GeoCache::get_stats_pois()
{
    const Lock lock{lock_};
    SQLite::Statement query{conn(), "SELECT name, count FROM stats_poi ORDER BY count DESC"};
    return name_counts(query);
}

} // namespace ortelo
