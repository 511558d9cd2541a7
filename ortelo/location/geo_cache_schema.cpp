#include "ortelo/location/geo_cache_schema.hpp"

#include "ortelo/core/run_log.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <array>
#include <string>
#include <string_view>

namespace ortelo {

namespace {

constexpr std::string_view CREATE_GEONAMES_DOWNLOADS_BODY =
    " (country_code TEXT NOT NULL, country_name TEXT, region_id TEXT DEFAULT '', region_name TEXT DEFAULT '', "
    "downloaded_at TIMESTAMP, file_size INTEGER, poi_count INTEGER, PRIMARY KEY (country_code, region_id))";

// Returns whether `table` has `column`.
bool has_column(SQLite::Database& db, const char* table, const char* column)
{
    SQLite::Statement query{db, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?"};
    query.bind(1, table);
    query.bind(2, column);
    query.executeStep();
    return query.getColumn(0).getInt() > 0;
}

// Returns whether a table or index of this name exists.
bool has_object(SQLite::Database& db, const char* type, const char* name)
{
    SQLite::Statement query{db, "SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name = ?"};
    query.bind(1, type);
    query.bind(2, name);
    query.executeStep();
    return query.getColumn(0).getInt() > 0;
}

// Returns whether every table, column and index of the current layout is there and nothing is
// left of an earlier conversion.
bool schema_is_current(SQLite::Database& db)
{
    static constexpr std::array<const char*, 6> TABLES{"geocache",     "custom_poi",   "stats_location",
                                                       "stats_poi",    "geonames_poi", "geonames_downloads"};
    static constexpr std::array<const char*, 2> INDEXES{"idx_lat", "idx_lon"};
    for (const char* table : TABLES) {
        if (!has_object(db, "table", table)) {
            return false;
        }
    }
    for (const char* index : INDEXES) {
        if (!has_object(db, "index", index)) {
            return false;
        }
    }
    for (const auto& index : OFFLINE_POI_INDEXES) {
        if (!has_object(db, "index", std::string{index.name}.c_str())) {
            return false;
        }
    }
    return has_column(db, "geocache", "poi") && has_column(db, "custom_poi", "user_added") &&
           has_column(db, "custom_poi", "last_verified") && has_column(db, "geonames_poi", "region_id") &&
           has_column(db, "geonames_poi", "state") && has_column(db, "geonames_poi", "city") &&
           has_column(db, "geonames_downloads", "region_id") && !has_object(db, "table", "geonames_downloads_new");
}

// Runs a one-row read of one column; returns false when the column is missing. Any other error
// propagates.
bool probe(SQLite::Database& db, const char* sql)
{
    try {
        SQLite::Statement query{db, sql};
        (void)query.executeStep();
        return true;
    } catch (const SQLite::Exception& error) {
        if (std::string_view{error.what()}.starts_with("no such column")) {
            return false;
        }
        throw;
    }
}

// Rebuilds a download table without region_id into the current layout, keeping the first row of
// each country. Runs inside a savepoint: on an error the old table stays as it was (logged).
void convert_downloads_table(SQLite::Database& db)
{
    db.exec("SAVEPOINT convert_downloads");
    try {
        db.exec("DROP TABLE IF EXISTS geonames_downloads_new");  // half-built by an earlier try
        db.exec(std::string{"CREATE TABLE geonames_downloads_new"}.append(CREATE_GEONAMES_DOWNLOADS_BODY));
        db.exec("INSERT OR IGNORE INTO geonames_downloads_new "
                "(country_code, country_name, region_id, region_name, downloaded_at, file_size, poi_count) "
                "SELECT country_code, country_name, '', '', downloaded_at, file_size, poi_count "
                "FROM geonames_downloads");
        db.exec("DROP TABLE geonames_downloads");
        db.exec("ALTER TABLE geonames_downloads_new RENAME TO geonames_downloads");
        db.exec("RELEASE convert_downloads");
    } catch (const SQLite::Exception& error) {
        db.exec("ROLLBACK TO convert_downloads");
        db.exec("RELEASE convert_downloads");
        log().warn("geocache.db: the download records keep their old layout: {}", error.what());
    }
}

// Takes care of what an interrupted conversion by an earlier version left behind: a finished
// copy whose old table is gone becomes the table; a copy beside the old table is dropped.
void recover_interrupted_conversion(SQLite::Database& db)
{
    if (!has_object(db, "table", "geonames_downloads_new")) {
        return;
    }
    if (!has_object(db, "table", "geonames_downloads") && has_column(db, "geonames_downloads_new", "region_id")) {
        db.exec("ALTER TABLE geonames_downloads_new RENAME TO geonames_downloads");
    } else {
        db.exec("DROP TABLE geonames_downloads_new");
    }
}

void run_set_up(SQLite::Database& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS geocache (id INTEGER PRIMARY KEY AUTOINCREMENT, lat REAL NOT NULL, "
            "lon REAL NOT NULL, country TEXT, state TEXT, city TEXT, sublocation TEXT, poi TEXT DEFAULT '', "
            "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_lat ON geocache(lat)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_lon ON geocache(lon)");
    if (!probe(db, "SELECT poi FROM geocache LIMIT 1")) {
        db.exec("ALTER TABLE geocache ADD COLUMN poi TEXT DEFAULT ''");
    }

    db.exec("CREATE TABLE IF NOT EXISTS custom_poi (id INTEGER PRIMARY KEY AUTOINCREMENT, lat REAL NOT NULL, "
            "lon REAL NOT NULL, name TEXT NOT NULL, radius_m REAL DEFAULT 20, user_added INTEGER DEFAULT 0, "
            "last_verified TIMESTAMP DEFAULT CURRENT_TIMESTAMP, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    if (!probe(db, "SELECT user_added FROM custom_poi LIMIT 1")) {
        db.exec("ALTER TABLE custom_poi ADD COLUMN user_added INTEGER DEFAULT 0");
    }
    if (!probe(db, "SELECT last_verified FROM custom_poi LIMIT 1")) {
        db.exec("ALTER TABLE custom_poi ADD COLUMN last_verified TIMESTAMP DEFAULT NULL");
        db.exec("UPDATE custom_poi SET last_verified = CURRENT_TIMESTAMP WHERE last_verified IS NULL");
    }

    db.exec("CREATE TABLE IF NOT EXISTS stats_location (id INTEGER PRIMARY KEY AUTOINCREMENT, country TEXT, "
            "state TEXT, city TEXT, count INTEGER DEFAULT 1, UNIQUE(country, state, city))");
    db.exec("CREATE TABLE IF NOT EXISTS stats_poi (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, "
            "count INTEGER DEFAULT 1)");

    db.exec("CREATE TABLE IF NOT EXISTS geonames_poi (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
            "lat REAL NOT NULL, lon REAL NOT NULL, feature_class TEXT, feature_code TEXT, country_code TEXT, "
            "region_id TEXT DEFAULT '', state TEXT DEFAULT '', city TEXT DEFAULT '')");
    if (!probe(db, "SELECT region_id FROM geonames_poi LIMIT 1")) {
        db.exec("ALTER TABLE geonames_poi ADD COLUMN region_id TEXT DEFAULT ''");
    }
    if (!probe(db, "SELECT state FROM geonames_poi LIMIT 1")) {
        db.exec("ALTER TABLE geonames_poi ADD COLUMN state TEXT DEFAULT ''");
        db.exec("ALTER TABLE geonames_poi ADD COLUMN city TEXT DEFAULT ''");
    }
    create_offline_poi_indexes(db);

    recover_interrupted_conversion(db);
    if (has_object(db, "table", "geonames_downloads") && !has_column(db, "geonames_downloads", "region_id")) {
        convert_downloads_table(db);
    }
    db.exec(std::string{"CREATE TABLE IF NOT EXISTS geonames_downloads"}.append(CREATE_GEONAMES_DOWNLOADS_BODY));
}

} // namespace

void create_offline_poi_indexes(SQLite::Database& db)
{
    for (const auto& index : OFFLINE_POI_INDEXES) {
        db.exec(std::string{"CREATE INDEX IF NOT EXISTS "}.append(index.name).append(" ON geonames_poi").append(index.columns));
    }
}

void drop_offline_poi_indexes(SQLite::Database& db)
{
    for (const auto& index : OFFLINE_POI_INDEXES) {
        db.exec(std::string{"DROP INDEX IF EXISTS "}.append(index.name));
    }
}

void set_up_geocache_schema(SQLite::Database& db)
{
    if (schema_is_current(db)) {
        return;
    }
    SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
    run_set_up(db);
    transaction.commit();
}

} // namespace ortelo
