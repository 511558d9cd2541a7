#include "ortelo/location/geo_cache.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/haversine.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_box.hpp"
#include "ortelo/location/geo_cache_schema.hpp"
#include "ortelo/location/iso_local_time.hpp"
#include "ortelo/location/offline_poi_index.hpp"
#include "ortelo/location/place_grid.hpp"
#include "suite/py_format.hpp"
#include "suite/sqlite_database.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ortelo {

namespace {

// Half-width in degrees of the coverage box: 20 km at 111000 m per degree.
constexpr double COVERAGE_HALF_WIDTH_DEG = 0.18018018018018017;

using Lock = std::lock_guard<std::recursive_mutex>;

// Returns the column's text, or none for NULL.
std::optional<std::string> optional_text(const SQLite::Column& column)
{
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getString();
}

// Returns the column's integer, or none for NULL.
std::optional<std::int64_t> optional_integer(const SQLite::Column& column)
{
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

// Returns the text with ASCII letters upper-cased.
std::string ascii_upper(std::string_view text)
{
    std::string upper{text};
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Returns the whole number of days from `then` to `now`, rounded down.
std::int64_t whole_days_between(GeoCache::LocalTime then, GeoCache::LocalTime now)
{
    return std::chrono::floor<std::chrono::days>(now - then).count();
}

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

// Page cache of the connection while an offline import runs, in KiB: room for the table and its
// indexes of a large country, so the transaction's changed pages stay in memory until the commit.
constexpr int IMPORT_CACHE_KIB = 256 * 1024;

// Raises the connection's page cache for the life of an import and puts the earlier size back
// when it ends (the pages above it are then freed).
class ImportCacheSize {
public:
    // Remembers the current cache size and sets IMPORT_CACHE_KIB.
    explicit ImportCacheSize(SQLite::Database& db) : db_{db}, saved_{db.execAndGet("PRAGMA cache_size").getInt()}
    {
        db_.exec("PRAGMA cache_size = -" + std::to_string(IMPORT_CACHE_KIB));
    }
    ImportCacheSize(const ImportCacheSize&) = delete;
    ImportCacheSize& operator=(const ImportCacheSize&) = delete;
    // Restores the remembered size; a failure there leaves the larger cache.
    ~ImportCacheSize()
    {
        try {
            db_.exec("PRAGMA cache_size = " + std::to_string(saved_));
        } catch (const SQLite::Exception&) {
            // The connection keeps working with the larger cache.
        }
    }

private:
    SQLite::Database& db_;
    int saved_;
};

// An import rebuilds the offline POI indexes when it deletes and inserts at least this many rows
// and the table keeps at most REBUILD_KEPT_PER_CHANGED rows of other extracts per changed row.
constexpr std::uint64_t REBUILD_MIN_ROWS = 20'000;
constexpr std::uint64_t REBUILD_KEPT_PER_CHANGED = 2;

// Returns a single-number query's result.
std::int64_t count_of(SQLite::Statement& query)
{
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// The indexes of geonames_poi taken down for a large replacement and built again from their
// stored definitions, inside the caller's transaction: other connections go on seeing the
// committed indexes, and a roll-back brings the dropped ones back.
class DroppedPoiIndexes {
public:
    // Reads the definitions of geonames_poi's own indexes and drops them.
    explicit DroppedPoiIndexes(SQLite::Database& db) : db_{db}
    {
        {
            SQLite::Statement query{db_, "SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                         "AND tbl_name = 'geonames_poi' AND sql IS NOT NULL ORDER BY rowid"};
            while (query.executeStep()) {
                indexes_.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
            }
        }
        for (const auto& [name, sql] : indexes_) {
            std::string quoted;
            for (const char c : name) {
                quoted += c == '"' ? std::string{"\"\""} : std::string{c};
            }
            db_.exec("DROP INDEX \"" + quoted + "\"");
        }
    }

    // Builds every dropped index again with its stored definition (text unchanged).
    void rebuild()
    {
        for (const auto& [name, sql] : indexes_) {
            db_.exec(sql);
        }
    }

private:
    SQLite::Database& db_;
    std::vector<std::pair<std::string, std::string>> indexes_;  // name, CREATE INDEX text
};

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

std::filesystem::path geocache_db_path()
{
    return app_paths().user_data_dir / "geocache.db";
}

GeoCache::GeoCache(const std::filesystem::path& db_path)
    : conn_{suite::open_database(db_path, true)}, _mem_cache{std::make_unique<PlaceGrid>()},
      offline_index_{std::make_unique<OfflinePoiIndex>()}
{
    set_up_geocache_schema(*conn_);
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
        _mem_cache->append(CachedPlace{query.getColumn(0).getDouble(), query.getColumn(1).getDouble(),
                                       optional_text(query.getColumn(2)), optional_text(query.getColumn(3)),
                                       optional_text(query.getColumn(4)), optional_text(query.getColumn(5)),
                                       optional_text(query.getColumn(6))});
    }
}

// ---- geocode cache ----

std::optional<GeoInfo> GeoCache::lookup(double lat, double lon)
{
    const Lock lock{_lock};
    const CachedPlace* place = _mem_cache->first_match(lat, lon, DEGREE_OFFSET.load(), CACHE_RADIUS_METERS.load());
    if (place == nullptr) {
        return std::nullopt;
    }
    return GeoInfo{place->country.value_or(""), std::nullopt,        place->state.value_or(""),
                   place->city.value_or(""),    place->sublocation.value_or(""), place->poi.value_or("")};
}

void GeoCache::store(double lat, double lon, std::string_view country, std::string_view state, std::string_view city,
                     std::string_view sublocation, std::string_view poi)
{
    const Lock lock{_lock};
    _mem_cache->append(CachedPlace{lat, lon, std::string{country}, std::string{state}, std::string{city},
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

// ---- custom POIs ----

std::optional<std::string> GeoCache::lookup_custom_poi(double lat, double lon, double range_multiplier)
{
    const Lock lock{_lock};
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

std::int64_t GeoCache::_data_version()
{
    SQLite::Statement query{conn(), "PRAGMA data_version"};
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::vector<std::string> GeoCache::all_custom_poi_names()
{
    const Lock lock{_lock};
    SQLite::Statement query{conn(), "SELECT DISTINCT name FROM custom_poi ORDER BY name COLLATE NOCASE"};
    std::vector<std::string> names;
    while (query.executeStep()) {
        names.push_back(query.getColumn(0).getString());
    }
    return names;
}

void GeoCache::add_custom_poi(double lat, double lon, std::string_view name, double radius_m, bool user_added)
{
    const Lock lock{_lock};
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
    const Lock lock{_lock};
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
    const Lock lock{_lock};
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
                                 optional_text(query.getColumn(6))});
    }
    return pois;
}

void GeoCache::delete_custom_poi(std::int64_t poi_id)
{
    const Lock lock{_lock};
    SQLite::Statement remove{conn(), "DELETE FROM custom_poi WHERE id = ?"};
    remove.bind(1, poi_id);
    remove.exec();
}

void GeoCache::rename_custom_poi(std::int64_t poi_id, std::string_view new_name)
{
    const Lock lock{_lock};
    SQLite::Statement update{conn(), "UPDATE custom_poi SET name = ? WHERE id = ?"};
    update.bind(1, std::string{new_name});
    update.bind(2, poi_id);
    update.exec();
}

// ---- statistics ----

void GeoCache::record_location(std::string_view country, std::string_view state, std::string_view city) noexcept
{
    if (country.empty() && city.empty()) {
        return;
    }
    try {
        const Lock lock{_lock};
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
        const Lock lock{_lock};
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
    const Lock lock{_lock};
    SQLite::Statement query{conn(), "SELECT country, SUM(count) as total FROM stats_location WHERE country != '' "
                                    "GROUP BY country ORDER BY total DESC LIMIT ?"};
    query.bind(1, limit);
    return name_counts(query);
}

std::vector<LocationCount> GeoCache::get_stats_locations()
{
    const Lock lock{_lock};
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
    const Lock lock{_lock};
    SQLite::Statement query{conn(), "SELECT name, count FROM stats_poi ORDER BY count DESC"};
    return name_counts(query);
}

// ---- offline POIs ----

void GeoCache::_on_row_change(void* self, int /*operation*/, const char* database, const char* table,
                              long long /*rowid*/) noexcept
{
    if (std::strcmp(database, "main") != 0) {
        return;
    }
    if (std::strcmp(table, "geonames_poi") == 0) {
        static_cast<GeoCache*>(self)->offline_index_dirty_.store(true);
    } else if (std::strcmp(table, "custom_poi") == 0) {
        static_cast<GeoCache*>(self)->custom_pois_dirty_.store(true);
    }
}

void GeoCache::_on_rollback(void* self) noexcept
{
    static_cast<GeoCache*>(self)->offline_index_dirty_.store(true);
    static_cast<GeoCache*>(self)->custom_pois_dirty_.store(true);
}

std::string GeoCache::_offline_fingerprint()
{
    std::string summary;
    {
        SQLite::Statement query{conn(), "SELECT max(id) FROM geonames_poi"};
        query.executeStep();
        summary = query.getColumn(0).getString();
    }
    SQLite::Statement query{conn(), "SELECT country_code, region_id, downloaded_at, poi_count FROM geonames_downloads"};
    while (query.executeStep()) {
        for (int column = 0; column < 4; ++column) {
            summary.push_back('\x1f');
            summary += query.getColumn(column).isNull() ? std::string{"\x1e"} : query.getColumn(column).getString();
        }
        summary.push_back('\x1d');
    }
    return summary;
}

OfflinePoiIndex& GeoCache::_offline_index()
{
    SQLite::Database& db = conn();
    const std::int64_t data_version = _data_version();
    const std::int64_t total_changes = sqlite3_total_changes64(db.getHandle());
    if (offline_index_built_ && !offline_index_dirty_.load() &&
        (data_version != seen_data_version_ || total_changes != seen_total_changes_)) {
        // Another connection committed, or this one wrote somewhere: see whether the offline tables moved.
        if (_offline_fingerprint() != seen_fingerprint_) {
            offline_index_dirty_.store(true);
        }
    }
    seen_data_version_ = data_version;
    seen_total_changes_ = total_changes;
    if (!offline_index_built_ || offline_index_dirty_.exchange(false)) {
        offline_index_built_ = false;
        // A commit landing between the summary and the read makes the two differ; the next call
        // then sees a changed summary and reads again.
        seen_fingerprint_ = _offline_fingerprint();
        offline_index_->rebuild(db);
        if (_offline_fingerprint() != seen_fingerprint_) {
            offline_index_dirty_.store(true);
        }
        offline_index_built_ = true;
    }
    return *offline_index_;
}

std::vector<OfflinePoi> GeoCache::lookup_geonames(double lat, double lon, double radius_m, int limit)
{
    // Distances come from the positions held in memory, so only the rows that make the list are
    // read from the file; the order is the same: whole metres, then table order.
    struct Near {
        std::int64_t id;
        std::int64_t distance_m;
    };
    const Lock lock{_lock};
    std::vector<Near> near;
    for (const auto& poi : _offline_index().in_box(degree_box(lat, lon, radius_m / METRES_PER_DEGREE))) {
        const double distance = haversine(lat, lon, poi.lat, poi.lon);
        if (distance <= radius_m) {
            near.push_back(Near{poi.id, static_cast<std::int64_t>(suite::round_half_even(distance))});
        }
    }
    // A negative limit drops that many from the end, as a slice would.
    const auto count = static_cast<std::ptrdiff_t>(near.size());
    const std::ptrdiff_t keep =
        limit >= 0 ? std::min<std::ptrdiff_t>(limit, count) : std::max<std::ptrdiff_t>(0, count + limit);
    // The candidates come by ascending id, so (metres, id) is the stable order by metres.
    const auto by_distance = [](const Near& a, const Near& b) {
        return a.distance_m != b.distance_m ? a.distance_m < b.distance_m : a.id < b.id;
    };
    std::partial_sort(near.begin(), near.begin() + keep, near.end(), by_distance);

    std::vector<OfflinePoi> found;
    SQLite::Statement query{conn(), "SELECT name, feature_class, feature_code FROM geonames_poi WHERE id = ?"};
    for (std::ptrdiff_t i = 0; i < keep; ++i) {
        query.bind(1, near[static_cast<std::size_t>(i)].id);
        if (query.executeStep()) {
            const std::string code = query.getColumn(2).isNull() ? std::string{} : query.getColumn(2).getString();
            const std::string type = "GN:" + (code.empty() ? query.getColumn(1).getString() : code);
            found.push_back(OfflinePoi{query.getColumn(0).getString(), type, near[static_cast<std::size_t>(i)].distance_m,
                                       code});
        }
        query.reset();
    }
    return found;
}

bool GeoCache::is_location_covered(std::string_view country_code, double lat, double lon)
{
    if (country_code.empty()) {
        return false;
    }
    const std::string code = ascii_upper(country_code);
    const Lock lock{_lock};
    {
        SQLite::Statement query{conn(), "SELECT COUNT(*) FROM geonames_downloads WHERE country_code = ? AND "
                                        "region_id = ''"};
        query.bind(1, code);
        query.executeStep();
        if (query.getColumn(0).getInt64() > 0) {
            return true;
        }
    }
    {
        SQLite::Statement query{conn(), "SELECT COUNT(*) FROM geonames_downloads WHERE country_code = ?"};
        query.bind(1, code);
        query.executeStep();
        if (query.getColumn(0).getInt64() == 0) {
            return false;
        }
    }
    return _offline_index().any_in_box(code, degree_box(lat, lon, COVERAGE_HALF_WIDTH_DEG));
}

void GeoCache::replace_offline_pois(const DownloadRecord& record, std::span<const OfflinePoiRow> rows,
                                    const std::function<void(std::size_t done, std::size_t total)>& after_batch)
{
    const Lock lock{_lock};
    SQLite::Database& db = conn();
    const ImportCacheSize import_cache{db};  // declared first: restored after the commit or roll-back
    SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
    // A replacement that changes many rows against those it keeps is quicker with the indexes
    // built afresh afterwards than kept up row by row.
    bool rebuild_indexes = false;
    {
        SQLite::Statement replaced{db, record.region_id.empty()
                                           ? "SELECT COUNT(*) FROM geonames_poi WHERE country_code = ?"
                                           : "SELECT COUNT(*) FROM geonames_poi WHERE country_code = ? AND region_id = ?"};
        replaced.bind(1, record.country_code);
        if (!record.region_id.empty()) {
            replaced.bind(2, record.region_id);
        }
        SQLite::Statement all{db, "SELECT COUNT(*) FROM geonames_poi"};
        const auto removed = static_cast<std::uint64_t>(count_of(replaced));
        const std::uint64_t changed = removed + rows.size();
        const std::uint64_t kept = static_cast<std::uint64_t>(count_of(all)) - removed;
        rebuild_indexes = changed >= REBUILD_MIN_ROWS && changed * REBUILD_KEPT_PER_CHANGED >= kept;
    }
    std::optional<DroppedPoiIndexes> dropped_indexes;
    if (rebuild_indexes) {
        dropped_indexes.emplace(db);
    }
    if (record.region_id.empty()) {
        SQLite::Statement remove_pois{db, "DELETE FROM geonames_poi WHERE country_code = ?"};
        remove_pois.bind(1, record.country_code);
        remove_pois.exec();
        SQLite::Statement remove_records{db, "DELETE FROM geonames_downloads WHERE country_code = ?"};
        remove_records.bind(1, record.country_code);
        remove_records.exec();
    } else {
        SQLite::Statement remove_pois{db, "DELETE FROM geonames_poi WHERE country_code = ? AND region_id = ?"};
        remove_pois.bind(1, record.country_code);
        remove_pois.bind(2, record.region_id);
        remove_pois.exec();
    }

    SQLite::Statement insert{db, "INSERT INTO geonames_poi (name, lat, lon, feature_class, feature_code, "
                                 "country_code, region_id, state, city) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    const std::size_t total = rows.size();
    for (std::size_t start = 0; start < total; start += IMPORT_BATCH_SIZE) {
        const std::size_t done = std::min(start + IMPORT_BATCH_SIZE, total);
        for (std::size_t i = start; i < done; ++i) {
            const OfflinePoiRow& row = rows[i];
            insert.bindNoCopy(1, row.name);
            insert.bind(2, row.lat);
            insert.bind(3, row.lon);
            insert.bindNoCopy(4, row.feature_class);
            insert.bindNoCopy(5, row.feature_code);
            insert.bindNoCopy(6, record.country_code);
            insert.bindNoCopy(7, record.region_id);
            insert.bindNoCopy(8, row.state);
            insert.bindNoCopy(9, row.city);
            insert.exec();
            insert.reset();
        }
        if (after_batch) {
            after_batch(done, total);
        }
    }
    if (dropped_indexes) {
        dropped_indexes->rebuild();
    }

    SQLite::Statement write_record{db, "INSERT OR REPLACE INTO geonames_downloads (country_code, country_name, "
                                       "region_id, region_name, downloaded_at, file_size, poi_count) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)"};
    write_record.bind(1, record.country_code);
    if (record.country_name) {
        write_record.bind(2, *record.country_name);
    }
    write_record.bind(3, record.region_id);
    write_record.bind(4, record.region_name);
    if (record.downloaded_at) {
        write_record.bind(5, *record.downloaded_at);
    }
    if (record.file_size) {
        write_record.bind(6, *record.file_size);
    }
    write_record.bind(7, static_cast<std::int64_t>(total));
    write_record.exec();
    transaction.commit();
    offline_index_dirty_.store(true);
}

// ---- download records ----

bool GeoCache::is_country_downloaded(std::string_view country_code)
{
    if (country_code.empty()) {
        return false;
    }
    const Lock lock{_lock};
    SQLite::Statement query{conn(), "SELECT COUNT(*) FROM geonames_downloads WHERE country_code = ?"};
    query.bind(1, ascii_upper(country_code));
    query.executeStep();
    return query.getColumn(0).getInt64() > 0;
}

std::vector<DownloadRecord> GeoCache::get_geonames_downloads()
{
    const Lock lock{_lock};
    SQLite::Statement query{conn(), "SELECT country_code, country_name, region_id, region_name, downloaded_at, "
                                    "file_size, poi_count FROM geonames_downloads ORDER BY country_name, region_name"};
    std::vector<DownloadRecord> records;
    while (query.executeStep()) {
        records.push_back(DownloadRecord{query.getColumn(0).getString(), optional_text(query.getColumn(1)),
                                         query.getColumn(2).getString(), query.getColumn(3).getString(),
                                         optional_text(query.getColumn(4)), optional_integer(query.getColumn(5)),
                                         optional_integer(query.getColumn(6))});
    }
    return records;
}

std::vector<ExpiredDownload> GeoCache::get_expired_geonames(int max_age_days)
{
    return get_expired_geonames(max_age_days, local_now());
}

std::vector<ExpiredDownload> GeoCache::get_expired_geonames(int max_age_days, LocalTime now)
{
    struct Row {
        std::string code;
        std::optional<std::string> name;
        std::optional<std::string> downloaded;
    };
    std::vector<Row> rows;
    {
        const Lock lock{_lock};
        SQLite::Statement query{conn(), "SELECT country_code, country_name, downloaded_at FROM geonames_downloads"};
        while (query.executeStep()) {
            rows.push_back(Row{query.getColumn(0).getString(), optional_text(query.getColumn(1)),
                               optional_text(query.getColumn(2))});
        }
    }
    std::vector<ExpiredDownload> expired;
    for (Row& row : rows) {
        if (!row.downloaded || row.downloaded->empty()) {
            continue;
        }
        const std::optional<LocalTime> then = parse_iso_local_time(*row.downloaded);
        if (!then) {
            expired.push_back(ExpiredDownload{std::move(row.code), std::move(row.name), *row.downloaded, 9999});
            continue;
        }
        const std::int64_t age = whole_days_between(*then, now);
        if (age > max_age_days) {
            expired.push_back(ExpiredDownload{std::move(row.code), std::move(row.name), *row.downloaded, age});
        }
    }
    return expired;
}

void GeoCache::delete_geonames_country(std::string_view country_code, std::optional<std::string_view> region_id)
{
    const Lock lock{_lock};
    SQLite::Database& db = conn();
    SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
    const std::string code{country_code};
    if (!region_id) {
        SQLite::Statement remove_pois{db, "DELETE FROM geonames_poi WHERE country_code = ?"};
        remove_pois.bind(1, code);
        remove_pois.exec();
        SQLite::Statement remove_records{db, "DELETE FROM geonames_downloads WHERE country_code = ?"};
        remove_records.bind(1, code);
        remove_records.exec();
    } else {
        const std::string region{*region_id};
        SQLite::Statement remove_pois{db, "DELETE FROM geonames_poi WHERE country_code = ? AND region_id = ?"};
        remove_pois.bind(1, code);
        remove_pois.bind(2, region);
        remove_pois.exec();
        SQLite::Statement remove_records{db, "DELETE FROM geonames_downloads WHERE country_code = ? AND "
                                             "region_id = ?"};
        remove_records.bind(1, code);
        remove_records.bind(2, region);
        remove_records.exec();
    }
    transaction.commit();
    offline_index_dirty_.store(true);
}

} // namespace ortelo
