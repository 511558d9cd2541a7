// The offline POIs of the location store, their memory index and coverage, and the records of
// downloaded extracts.
#include "ortelo/location/geo_cache.hpp"

#include "ortelo/core/haversine.hpp"
#include "ortelo/location/geo_box.hpp"
#include "ortelo/location/iso_local_time.hpp"
#include "ortelo/location/offline_poi_index.hpp"
#include "suite/py_format.hpp"
#include "suite/sqlite_column.hpp"
#include "platform/text.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ortelo {

namespace {

// Half-width in degrees of the coverage box: 20 km at 111000 m per degree.
constexpr double COVERAGE_HALF_WIDTH_DEG = 0.18018018018018017;

// Returns the whole number of days from `then` to `now`, rounded down.
std::int64_t whole_days_between(GeoCache::LocalTime then, GeoCache::LocalTime now)
{
    return std::chrono::floor<std::chrono::days>(now - then).count();
}

} // namespace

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
    // Clear the flag on the first build too: it starts set, and leaving it so would read the table
    // again on the next lookup.
    const bool dirty = offline_index_dirty_.exchange(false);
    if (!offline_index_built_ || dirty) {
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

std::size_t GeoCache::offline_index_builds()
{
    const Lock lock{lock_};
    return offline_index_->builds();
}

std::vector<OfflinePoi> GeoCache::lookup_geonames(double lat, double lon, double radius_m, int limit)
{
    // Distances come from the positions held in memory, so only the rows that make the list are
    // read from the file; the order is the same: whole metres, then table order.
    struct Near {
        std::int64_t id;
        std::int64_t distance_m;
    };
    const Lock lock{lock_};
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
    const std::string code = platform::ascii_upper(country_code);
    const Lock lock{lock_};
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

// ---- download records ----

bool GeoCache::is_country_downloaded(std::string_view country_code)
{
    if (country_code.empty()) {
        return false;
    }
    const Lock lock{lock_};
    SQLite::Statement query{conn(), "SELECT COUNT(*) FROM geonames_downloads WHERE country_code = ?"};
    query.bind(1, platform::ascii_upper(country_code));
    query.executeStep();
    return query.getColumn(0).getInt64() > 0;
}

std::vector<DownloadRecord> GeoCache::get_geonames_downloads()
{
    const Lock lock{lock_};
    SQLite::Statement query{conn(), "SELECT country_code, country_name, region_id, region_name, downloaded_at, "
                                    "file_size, poi_count FROM geonames_downloads ORDER BY country_name, region_name"};
    std::vector<DownloadRecord> records;
    while (query.executeStep()) {
        records.push_back(DownloadRecord{query.getColumn(0).getString(), suite::optional_text(query.getColumn(1)),
                                         query.getColumn(2).getString(), query.getColumn(3).getString(),
                                         suite::optional_text(query.getColumn(4)), suite::optional_integer(query.getColumn(5)),
                                         suite::optional_integer(query.getColumn(6))});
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
        const Lock lock{lock_};
        SQLite::Statement query{conn(), "SELECT country_code, country_name, downloaded_at FROM geonames_downloads"};
        while (query.executeStep()) {
            rows.push_back(Row{query.getColumn(0).getString(), suite::optional_text(query.getColumn(1)),
                               suite::optional_text(query.getColumn(2))});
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
    const Lock lock{lock_};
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
