// Opening and closing the location store, and its geocode cache with the copy in memory.
#include "ortelo/location/geo_cache.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache_schema.hpp"
#include "ortelo/location/offline_poi_index.hpp"
#include "ortelo/location/place_grid.hpp"
#include "suite/busy_retry.hpp"
#include "suite/sqlite_column.hpp"
#include "suite/sqlite_database.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <stdexcept>

namespace ortelo {

std::filesystem::path geocache_db_path()
{
    return app_paths().user_data_dir / "geocache.db";
}

GeoCache::GeoCache(const std::filesystem::path& db_path)
    : conn_{suite::open_database(db_path, true)}, mem_cache_{std::make_unique<PlaceGrid>()},
      offline_index_{std::make_unique<OfflinePoiIndex>()}
{
    suite::retry_while_busy([this] { set_up_geocache_schema(*conn_); });
    _load_mem_cache();
    sqlite3_update_hook(conn_->getHandle(), &GeoCache::_on_row_change, this);
    sqlite3_rollback_hook(conn_->getHandle(), &GeoCache::_on_rollback, this);
}

GeoCache::~GeoCache()
{
    close();
}

void GeoCache::close()
{
    if (conn_) {
        sqlite3_update_hook(conn_->getHandle(), nullptr, nullptr);
        sqlite3_rollback_hook(conn_->getHandle(), nullptr, nullptr);
        conn_.reset();
    }
}

SQLite::Database& GeoCache::conn()
{
    if (!conn_) {
        throw std::logic_error("the location store is closed");
    }
    return *conn_;
}

void GeoCache::_load_mem_cache()
{
    SQLite::Statement query{conn(), "SELECT lat, lon, country, state, city, sublocation, poi FROM geocache"};
    while (query.executeStep()) {
        mem_cache_->append(CachedPlace{query.getColumn(0).getDouble(), query.getColumn(1).getDouble(),
                                       suite::optional_text(query.getColumn(2)), suite::optional_text(query.getColumn(3)),
                                       suite::optional_text(query.getColumn(4)), suite::optional_text(query.getColumn(5)),
                                       suite::optional_text(query.getColumn(6))});
    }
}

// ---- geocode cache ----

std::optional<GeoInfo> GeoCache::lookup(double lat, double lon)
{
    const Lock lock{lock_};
    const CachedPlace* place = mem_cache_->first_match(lat, lon, DEGREE_OFFSET.load(), CACHE_RADIUS_METERS.load());
    if (place == nullptr) {
        return std::nullopt;
    }
    return GeoInfo{place->country.value_or(""), std::nullopt,        place->state.value_or(""),
                   place->city.value_or(""),    place->sublocation.value_or(""), place->poi.value_or("")};
}

void GeoCache::store(double lat, double lon, std::string_view country, std::string_view state, std::string_view city,
                     std::string_view sublocation, std::string_view poi)
{
    const Lock lock{lock_};
    mem_cache_->append(CachedPlace{lat, lon, std::string{country}, std::string{state}, std::string{city},
                                   std::string{sublocation}, std::string{poi}});
    SQLite::Statement insert{conn(), "INSERT INTO geocache (lat, lon, country, state, city, sublocation, poi) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"};
    insert.bind(1, lat);
    insert.bind(2, lon);
    insert.bind(3, std::string{country});
    insert.bind(4, std::string{state});
    insert.bind(5, std::string{city});
    insert.bind(6, std::string{sublocation});
    insert.bind(7, std::string{poi});
    insert.exec();
}

std::int64_t GeoCache::_data_version()
{
    SQLite::Statement query{conn(), "PRAGMA data_version"};
    query.executeStep();
    return query.getColumn(0).getInt64();
}

} // namespace ortelo
