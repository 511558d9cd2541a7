/*
 * Counts the offline POIs held in geonames_poi, so that the records of past downloads can be set
 * against what the table really contains. _actual_count gives the figure for one country or one
 * region; read_download_tree calls it for the entries of the download records and adds two grouped
 * reads that split the rows by city. The reads run one after another on the connection of the
 * GeoCache passed in.
 */
#include "ortelo/settings/offline_data_counts.hpp"

#include <SQLiteCpp/Statement.h>

namespace ortelo::settings {

std::int64_t _actual_count(GeoCache& cache, std::string_view country_code, std::string_view region_id)
{
    // Only the region variant has a second parameter, so the choice of SQL and the bind below must
    // test region_id alike.
    SQLite::Statement query{cache.conn(),
                            region_id.empty()
                                ? "SELECT COUNT(*) FROM geonames_poi WHERE country_code=?"
                                : "SELECT COUNT(*) FROM geonames_poi WHERE country_code=? AND region_id=?"};
    query.bind(1, std::string(country_code));
    if (!region_id.empty()) {
        query.bind(2, std::string(region_id));
    }
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so column 0 is readable
    // without testing the step's result.
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::set<std::string> downloaded_codes(GeoCache& cache)
{
    std::set<std::string> codes;
    for (const DownloadRecord& row : cache.get_geonames_downloads()) {
        codes.insert(row.country_code);
    }
    return codes;
}

DownloadTreeData read_download_tree(GeoCache& cache)
{
    DownloadTreeData data;
    data.downloads = cache.get_geonames_downloads();
    {
        SQLite::Statement query{cache.conn(),
                                "SELECT country_code, city, COUNT(*) FROM geonames_poi WHERE city != '' "
                                "GROUP BY country_code, city ORDER BY country_code, city"};
        while (query.executeStep()) {
            data.city_counts.emplace_back(
                query.getColumn(0).getString(),
                std::pair{query.getColumn(1).getString(), query.getColumn(2).getInt64()});
        }
    }
    {
        // A code without such rows gets no entry in no_city, not a zero.
        SQLite::Statement query{
            cache.conn(), "SELECT country_code, COUNT(*) FROM geonames_poi WHERE city = '' GROUP BY country_code"};
        while (query.executeStep()) {
            data.no_city[query.getColumn(0).getString()] = query.getColumn(1).getInt64();
        }
    }
    for (const DownloadRecord& row : data.downloads) {
        // A country with a whole record and two regional ones comes up three times here but is
        // counted once.
        if (!data.country_stored.contains(row.country_code)) {
            data.country_stored[row.country_code] = _actual_count(cache, row.country_code);
        }
        if (!row.region_id.empty()) {
            data.region_stored[{row.country_code, row.region_id}] =
                _actual_count(cache, row.country_code, row.region_id);
        }
    }
    return data;
}

} // namespace ortelo::settings
