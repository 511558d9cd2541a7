// The offline POI import of the location store: one extract's rows replaced in one transaction.
#include "ortelo/location/geo_cache.hpp"

#include "ortelo/location/geo_cache_schema.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace ortelo {

namespace {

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

// The offline POI indexes taken down for a large replacement and built again from the
// program's own definitions, inside the caller's transaction: other connections go on seeing the
// committed indexes, and a roll-back brings the dropped ones back.
class DroppedPoiIndexes {
public:
    // Drops the offline POI indexes.
    explicit DroppedPoiIndexes(SQLite::Database& db) : db_{db}
    {
        drop_offline_poi_indexes(db_);
    }

    // Builds every offline POI index again.
    void rebuild()
    {
        create_offline_poi_indexes(db_);
    }

private:
    SQLite::Database& db_;
};

} // namespace

void GeoCache::replace_offline_pois(const DownloadRecord& record, std::span<const OfflinePoiRow> rows,
                                    const std::function<void(std::size_t done, std::size_t total)>& after_batch)
{
    const Lock lock{lock_};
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

} // namespace ortelo
