#pragma once

#include "ortelo/location/geo_cache_records.hpp"
#include "ortelo/core/geo_info.hpp"
#include "ortelo/location/iso_local_time.hpp"

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ortelo {

class PlaceGrid;
class OfflinePoiIndex;

// Returns where Ortelo keeps its location store: the data folder's "geocache.db".
[[nodiscard]] std::filesystem::path geocache_db_path();

// Ortelo's store of location data in one SQLite file: the geocode cache (with a copy in memory),
// custom POIs, statistics, offline POIs and the records of downloaded extracts.
// One connection guarded by one re-entrant lock: an instance may be shared between threads.
// Database errors reach the caller as SQLite::Exception unless an operation says otherwise.
class GeoCache {
public:
    // A local wall-clock time (no time zone), as the download records store it.
    using LocalTime = ortelo::LocalTime;

    // Offline POI rows inserted per statement batch by replace_offline_pois.
    static constexpr std::size_t IMPORT_BATCH_SIZE = 5000;

    // Opens (creating when missing) the store at `db_path` with write-ahead logging and a 5 s busy
    // time-out, brings its schema up to date in one transaction and loads the geocode cache into
    // memory. Throws SQLite::Exception for a file that is not a usable database.
    explicit GeoCache(const std::filesystem::path& db_path);
    GeoCache(const GeoCache&) = delete;
    GeoCache& operator=(const GeoCache&) = delete;
    // Closes the connection if close() was not called.
    ~GeoCache();

    // ---- geocode cache ----

    // Returns the first cached place (earliest stored, not the nearest) within CACHE_RADIUS_METERS
    // of the position, without a country code; none when no cached place is near enough.
    [[nodiscard]] std::optional<GeoInfo> lookup(double lat, double lon);

    // Adds a place to the memory copy, then inserts it into the file and commits (no test for a
    // place nearby: storing twice gives two rows). When the insert fails the memory entry stays.
    void store(double lat, double lon, std::string_view country, std::string_view state, std::string_view city,
               std::string_view sublocation, std::string_view poi = "");

    // Closes the connection; no other operation may be called afterwards.
    void close();

    // Returns the open connection, for statements of the import and the data manager; such
    // statements bypass the store's lock. Throws std::logic_error after close().
    [[nodiscard]] SQLite::Database& conn();

    // ---- custom POIs ----

    // Returns the name of the first custom POI (table order) whose radius_m × range_multiplier
    // reaches the position, searched inside a box of CUSTOM_POI_RADIUS_M × range_multiplier;
    // the empty text for a no-POI mark; none when nothing covers the position.
    [[nodiscard]] std::optional<std::string> lookup_custom_poi(double lat, double lon, double range_multiplier = 10.0);

    // Returns the distinct custom POI names (case-sensitive), ordered without regard to ASCII case.
    [[nodiscard]] std::vector<std::string> all_custom_poi_names();

    // Remembers `name` at the position: confirms the covering POI when it already has that name,
    // else renames the first POI within radius_m, else inserts a row. Commits.
    void add_custom_poi(double lat, double lon, std::string_view name, double radius_m = 25.0,
                        bool user_added = false);

    // Returns every custom POI (or only those the user saved), ordered by name without regard to ASCII case.
    [[nodiscard]] std::vector<CustomPoi> list_custom_pois(bool user_added_only = false);

    // Deletes the custom POI with this id (none: no change) and commits.
    void delete_custom_poi(std::int64_t poi_id);

    // Renames the custom POI with this id (none: no change), keeping its other values, and commits.
    void rename_custom_poi(std::int64_t poi_id, std::string_view new_name);

    // ---- statistics (recording never fails: errors are swallowed) ----

    // Counts one photo written with this location; nothing when country and city are both empty.
    void record_location(std::string_view country, std::string_view state, std::string_view city) noexcept;

    // Counts one photo written with this POI name; nothing for the empty name.
    void record_poi(std::string_view name) noexcept;

    // Returns up to `limit` countries (non-empty) with the sum of their counts, largest first.
    [[nodiscard]] std::vector<NameCount> get_top_countries(int limit = 10);

    // Returns every counted location, largest count first.
    [[nodiscard]] std::vector<LocationCount> get_stats_locations();

    // Returns every counted POI name, largest count first.
    [[nodiscard]] std::vector<NameCount> get_stats_pois();

    // ---- offline POIs ----

    // Returns up to `limit` offline POIs within radius_m of the position, nearest first (ties in
    // whole metres keep table order).
    [[nodiscard]] std::vector<OfflinePoi> lookup_geonames(double lat, double lon, double radius_m = 250.0,
                                                          int limit = 20);

    // Returns how many times this store has read its offline POIs into memory.
    [[nodiscard]] std::size_t offline_index_builds();

    // Returns whether downloaded data covers the position: the whole country (code in any case) is
    // downloaded, or only regions are and an offline POI of the country lies within about 20 km.
    [[nodiscard]] bool is_location_covered(std::string_view country_code, double lat, double lon);

    // Replaces, in one transaction, the offline POIs of record.country_code: with an empty
    // record.region_id all its POIs and download records, else only that region's. Inserts `rows`
    // in batches of IMPORT_BATCH_SIZE, calling after_batch(done, total) after each, then writes
    // `record` with poi_count = rows.size() and commits. On any error (including one thrown by
    // after_batch) rolls back, so the store is as before, and rethrows.
    void replace_offline_pois(const DownloadRecord& record, std::span<const OfflinePoiRow> rows,
                              const std::function<void(std::size_t done, std::size_t total)>& after_batch = {});

    // ---- download records ----

    // Returns whether any download (country or region) of the code, upper-cased, is recorded;
    // false for the empty code without touching the database.
    [[nodiscard]] bool is_country_downloaded(std::string_view country_code);

    // Returns every download record ordered by country name, then region name.
    [[nodiscard]] std::vector<DownloadRecord> get_geonames_downloads();

    // Returns the downloads older than max_age_days whole days (age 9999 for an unreadable date),
    // measured against the local time now.
    [[nodiscard]] std::vector<ExpiredDownload> get_expired_geonames(int max_age_days = 365);

    // The same, measured against `now`.
    [[nodiscard]] std::vector<ExpiredDownload> get_expired_geonames(int max_age_days, LocalTime now);

    // Deletes the offline POIs and download records of the code (exact case): of the whole country
    // and all its regions when region_id is none, else only of that region (empty: the
    // whole-country extract alone). Commits.
    void delete_geonames_country(std::string_view country_code,
                                 std::optional<std::string_view> region_id = std::nullopt);

private:
    // Holds the store's lock for one operation.
    using Lock = std::lock_guard<std::recursive_mutex>;

    // Marks the memory copies of the offline and custom POIs out of date after a change to their
    // table through this connection.
    static void _on_row_change(void* self, int operation, const char* database, const char* table,
                               long long rowid) noexcept;
    // Marks the memory copies of the offline and custom POIs out of date after a roll-back on this
    // connection.
    static void _on_rollback(void* self) noexcept;
    // Returns a short summary of the offline tables that changes whenever an import or a removal
    // has changed them (the download records and the highest POI id).
    [[nodiscard]] std::string _offline_fingerprint();

    // Reads the whole geocache table into the memory copy (table order).
    void _load_mem_cache();
    // Confirms the first custom POI within radius_m of the position (and raises user_added);
    // changes nothing when none lies that close.
    void _update_poi_verified(double lat, double lon, double radius_m, bool user_added);
    // Returns the memory index of the offline POIs, rebuilt when the table may have changed.
    // Call with the lock held.
    OfflinePoiIndex& _offline_index();
    // Returns PRAGMA data_version: it changes when another connection has committed to the file.
    [[nodiscard]] std::int64_t _data_version();

    // A custom POI as the lookup needs it.
    struct CustomPoiEntry {
        double lat;
        double lon;
        double radius_m;
        std::string name;
    };
    // Returns the memory copy of custom_poi in table order, reloaded when the table may have
    // changed (a change through this connection, or any commit by another). Call with the lock held.
    const std::vector<CustomPoiEntry>& _custom_pois();

    std::optional<SQLite::Database> conn_;
    std::recursive_mutex lock_;
    std::unique_ptr<PlaceGrid> mem_cache_;
    std::unique_ptr<OfflinePoiIndex> offline_index_;
    std::atomic<bool> offline_index_dirty_{true};
    bool offline_index_built_ = false;
    std::int64_t seen_data_version_ = -1;  // PRAGMA data_version when last checked
    std::int64_t seen_total_changes_ = -1; // changes made through this connection when last checked
    std::string seen_fingerprint_;         // _offline_fingerprint() of the indexed state
    std::vector<CustomPoiEntry> custom_pois_;
    std::atomic<bool> custom_pois_dirty_{true};
    std::int64_t custom_pois_data_version_ = -1;  // PRAGMA data_version when custom_pois_ was read
};

} // namespace ortelo
