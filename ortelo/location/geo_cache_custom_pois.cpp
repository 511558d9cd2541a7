// The custom POIs of the location store: names the user or a run gave to places.
#include "ortelo/location/geo_cache.hpp"

#include "ortelo/core/haversine.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_box.hpp"
#include "suite/sqlite_column.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace ortelo {

namespace {

// Returns the id of the first custom POI (lowest id) within `radius_m` metres of the point, or none.
std::optional<std::int64_t> first_custom_poi_within(SQLite::Database& db, double lat, double lon, double radius_m)
{
    SQLite::Statement query{db, "SELECT id, lat, lon FROM custom_poi ORDER BY id"};
    while (query.executeStep()) {
        if (haversine(lat, lon, query.getColumn(1).getDouble(), query.getColumn(2).getDouble()) <= radius_m) {
            return query.getColumn(0).getInt64();
        }
    }
    return std::nullopt;
}

} // namespace

// ---- custom POIs ----

std::optional<std::string> GeoCache::lookup_custom_poi(double lat, double lon, double range_multiplier)
{
    const Lock lock{lock_};
    const DegreeBox box = degree_box(lat, lon, CUSTOM_POI_RADIUS_M.load() * range_multiplier / METRES_PER_DEGREE);
    for (const CustomPoiEntry& poi : _custom_pois()) {
        if (box.contains(poi.lat, poi.lon) && haversine(lat, lon, poi.lat, poi.lon) <= poi.radius_m * range_multiplier) {
            return poi.name;
        }
    }
    return std::nullopt;
}

const std::vector<GeoCache::CustomPoiEntry>& GeoCache::_custom_pois()
{
    const std::int64_t data_version = _data_version();
    if (data_version != custom_pois_data_version_) {
        custom_pois_dirty_.store(true);
    }
    if (custom_pois_dirty_.exchange(false)) {
        std::vector<CustomPoiEntry> pois;
        SQLite::Statement query{conn(), "SELECT lat, lon, radius_m, name FROM custom_poi ORDER BY id"};
        while (query.executeStep()) {
            pois.push_back(CustomPoiEntry{query.getColumn(0).getDouble(), query.getColumn(1).getDouble(),
                                          query.getColumn(2).getDouble(), query.getColumn(3).getString()});
        }
        custom_pois_ = std::move(pois);
        custom_pois_data_version_ = data_version;
    }
    return custom_pois_;
}

std::vector<std::string> GeoCache::all_custom_poi_names()
{
    const Lock lock{lock_};
    SQLite::Statement query{conn(), "SELECT DISTINCT name FROM custom_poi ORDER BY name COLLATE NOCASE"};
    std::vector<std::string> names;
    while (query.executeStep()) {
        names.push_back(query.getColumn(0).getString());
    }
    return names;
}

void GeoCache::add_custom_poi(double lat, double lon, std::string_view name, double radius_m, bool user_added)
{
    const Lock lock{lock_};
    const std::optional<std::string> covering = lookup_custom_poi(lat, lon);
    if (covering && *covering == name) {
        _update_poi_verified(lat, lon, radius_m, user_added);
        return;
    }
    if (covering) {
        if (const auto nearby = first_custom_poi_within(conn(), lat, lon, radius_m)) {
            SQLite::Statement update{conn(), user_added ? "UPDATE custom_poi SET name = ?, last_verified = "
                                                          "CURRENT_TIMESTAMP, user_added = 1 WHERE id = ?"
                                                        : "UPDATE custom_poi SET name = ?, last_verified = "
                                                          "CURRENT_TIMESTAMP WHERE id = ?"};
            update.bind(1, std::string{name});
            update.bind(2, *nearby);
            update.exec();
            return;
        }
    }
    SQLite::Statement insert{conn(), "INSERT INTO custom_poi (lat, lon, name, radius_m, user_added, last_verified) "
                                     "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"};
    insert.bind(1, lat);
    insert.bind(2, lon);
    insert.bind(3, std::string{name});
    insert.bind(4, radius_m);
    insert.bind(5, user_added ? 1 : 0);
    insert.exec();
}

void GeoCache::_update_poi_verified(double lat, double lon, double radius_m, bool user_added)
{
    const Lock lock{lock_};
    const auto nearby = first_custom_poi_within(conn(), lat, lon, radius_m);
    if (!nearby) {
        return;
    }
    SQLite::Statement update{conn(), user_added
                                         ? "UPDATE custom_poi SET last_verified = CURRENT_TIMESTAMP, user_added = 1 "
                                           "WHERE id = ?"
                                         : "UPDATE custom_poi SET last_verified = CURRENT_TIMESTAMP WHERE id = ?"};
    update.bind(1, *nearby);
    update.exec();
}

std::vector<CustomPoi> GeoCache::list_custom_pois(bool user_added_only)
{
    const Lock lock{lock_};
    SQLite::Statement query{conn(), user_added_only
                                        ? "SELECT id, lat, lon, name, radius_m, user_added, last_verified FROM "
                                          "custom_poi WHERE user_added = 1 ORDER BY name COLLATE NOCASE"
                                        : "SELECT id, lat, lon, name, radius_m, user_added, last_verified FROM "
                                          "custom_poi ORDER BY name COLLATE NOCASE"};
    std::vector<CustomPoi> pois;
    while (query.executeStep()) {
        pois.push_back(CustomPoi{query.getColumn(0).getInt64(), query.getColumn(1).getDouble(),
                                 query.getColumn(2).getDouble(), query.getColumn(3).getString(),
                                 query.getColumn(4).getDouble(), query.getColumn(5).getInt64() != 0,
                                 suite::optional_text(query.getColumn(6))});
    }
    return pois;
}

void GeoCache::delete_custom_poi(std::int64_t poi_id)
{
    const Lock lock{lock_};
    SQLite::Statement remove{conn(), "DELETE FROM custom_poi WHERE id = ?"};
    remove.bind(1, poi_id);
    remove.exec();
}

void GeoCache::rename_custom_poi(std::int64_t poi_id, std::string_view new_name)
{
    const Lock lock{lock_};
    SQLite::Statement update{conn(), "UPDATE custom_poi SET name = ? WHERE id = ?"};
    update.bind(1, std::string{new_name});
    update.bind(2, poi_id);
    update.exec();
}

} // namespace ortelo
