#include "ortelo/location/geo_cache.hpp"
#include "geo_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// A column as PRAGMA table_info describes it: "name TYPE notnull default pk".
std::vector<std::string> columns_of(SQLite::Database& db, const std::string& table)
{
    SQLite::Statement query{db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"};
    query.bind(1, table);
    std::vector<std::string> columns;
    while (query.executeStep()) {
        columns.push_back(query.getColumn(0).getString() + " " + query.getColumn(1).getString() + " " +
                          query.getColumn(2).getString() + " " +
                          (query.getColumn(3).isNull() ? "-" : query.getColumn(3).getString()) + " " +
                          query.getColumn(4).getString());
    }
    return columns;
}

// Returns "type name sql" of every schema object, in name order.
std::vector<std::string> schema_of(SQLite::Database& db)
{
    SQLite::Statement query{db, "SELECT type, name, sql FROM sqlite_master ORDER BY name"};
    std::vector<std::string> rows;
    while (query.executeStep()) {
        rows.push_back(query.getColumn(0).getString() + " " + query.getColumn(1).getString() + " " +
                       query.getColumn(2).getString());
    }
    return rows;
}

class GeoCacheSchema : public geo_test::DataFolderTest {
protected:
    // Writes an older layout into a new geocache.db with a plain connection.
    static void make_old_file(const std::vector<std::string>& statements)
    {
        std::filesystem::create_directories(db_path().parent_path());
        SQLite::Database db{db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
        for (const auto& sql : statements) {
            db.exec(sql);
        }
    }
};

} // namespace

TEST_F(GeoCacheSchema, NewFileHasTheSixTablesWithTheirColumnsAndIndexes)
{
    ortelo::GeoCache cache{db_path()};
    auto& db = cache.conn();
    EXPECT_THAT(columns_of(db, "geocache"),
                ElementsAre("id INTEGER 0 - 1", "lat REAL 1 - 0", "lon REAL 1 - 0", "country TEXT 0 - 0",
                            "state TEXT 0 - 0", "city TEXT 0 - 0", "sublocation TEXT 0 - 0", "poi TEXT 0 '' 0",
                            "created_at TIMESTAMP 0 CURRENT_TIMESTAMP 0"));
    EXPECT_THAT(columns_of(db, "custom_poi"),
                ElementsAre("id INTEGER 0 - 1", "lat REAL 1 - 0", "lon REAL 1 - 0", "name TEXT 1 - 0",
                            "radius_m REAL 0 20 0", "user_added INTEGER 0 0 0",
                            "last_verified TIMESTAMP 0 CURRENT_TIMESTAMP 0",
                            "created_at TIMESTAMP 0 CURRENT_TIMESTAMP 0"));
    EXPECT_THAT(columns_of(db, "stats_location"),
                ElementsAre("id INTEGER 0 - 1", "country TEXT 0 - 0", "state TEXT 0 - 0", "city TEXT 0 - 0",
                            "count INTEGER 0 1 0"));
    EXPECT_THAT(columns_of(db, "stats_poi"), ElementsAre("id INTEGER 0 - 1", "name TEXT 0 - 0", "count INTEGER 0 1 0"));
    EXPECT_THAT(columns_of(db, "geonames_poi"),
                ElementsAre("id INTEGER 0 - 1", "name TEXT 1 - 0", "lat REAL 1 - 0", "lon REAL 1 - 0",
                            "feature_class TEXT 0 - 0", "feature_code TEXT 0 - 0", "country_code TEXT 0 - 0",
                            "region_id TEXT 0 '' 0", "state TEXT 0 '' 0", "city TEXT 0 '' 0"));
    EXPECT_THAT(columns_of(db, "geonames_downloads"),
                ElementsAre("country_code TEXT 1 - 1", "country_name TEXT 0 - 0", "region_id TEXT 0 '' 2",
                            "region_name TEXT 0 '' 0", "downloaded_at TIMESTAMP 0 - 0", "file_size INTEGER 0 - 0",
                            "poi_count INTEGER 0 - 0"));
    EXPECT_THAT(column_of("SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                          "ORDER BY name"),
                ElementsAre("idx_gn_cc geonames_poi", "idx_gn_city geonames_poi", "idx_gn_lat geonames_poi",
                            "idx_gn_lon geonames_poi", "idx_gn_region geonames_poi", "idx_gn_state geonames_poi",
                            "idx_lat geocache", "idx_lon geocache"));
    EXPECT_THAT(column_of("SELECT sql FROM sqlite_master WHERE name = 'idx_gn_city'"),
                ElementsAre("CREATE INDEX idx_gn_city ON geonames_poi(country_code, state, city)"));
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name"),
                ElementsAre("custom_poi", "geocache", "geonames_downloads", "geonames_poi", "stats_location",
                            "stats_poi"));

    // Write-ahead logging and the busy time-out on the store's connection.
    EXPECT_THAT(column_of("PRAGMA journal_mode"), ElementsAre("wal"));
    EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 5000);

    // Opening again changes nothing.
    const auto before = schema_of(db);
    cache.close();
    ortelo::GeoCache again{db_path()};
    EXPECT_EQ(schema_of(again.conn()), before);
}

TEST_F(GeoCacheSchema, OldestLayoutsGainTheirColumnsAndKeepTheirRows)
{
    make_old_file({
        "CREATE TABLE geocache (id INTEGER PRIMARY KEY AUTOINCREMENT, lat REAL NOT NULL, lon REAL NOT NULL, "
        "country TEXT, state TEXT, city TEXT, sublocation TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
        "INSERT INTO geocache (lat, lon, country, state, city, sublocation) VALUES (48.0, 11.0, 'Germany', "
        "'Bavaria', 'Munich', NULL)",
        "CREATE TABLE custom_poi (id INTEGER PRIMARY KEY AUTOINCREMENT, lat REAL NOT NULL, lon REAL NOT NULL, "
        "name TEXT NOT NULL, radius_m REAL DEFAULT 20, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
        "INSERT INTO custom_poi (lat, lon, name, radius_m) VALUES (48.0, 11.0, 'Old Cafe', 25)",
        "CREATE TABLE geonames_poi (id INTEGER PRIMARY KEY, name TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL, "
        "feature_class TEXT, feature_code TEXT, country_code TEXT)",
        "INSERT INTO geonames_poi (name, lat, lon, feature_class, feature_code, country_code) VALUES "
        "('Tower', 48.0, 11.0, 'tourism', 'attraction', 'DE')",
    });
    ortelo::GeoCache cache{db_path()};
    EXPECT_EQ(cache.lookup(48.0, 11.0),
              (ortelo::GeoInfo{"Germany", std::nullopt, "Bavaria", "Munich", "", ""}));

    const auto pois = cache.list_custom_pois();
    ASSERT_EQ(pois.size(), 1u);
    EXPECT_EQ(pois[0].name, "Old Cafe");
    EXPECT_FALSE(pois[0].user_added);
    ASSERT_TRUE(pois[0].last_verified.has_value());  // the time of this opening
    EXPECT_THAT(*pois[0].last_verified, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_THAT(column_of("SELECT dflt_value FROM pragma_table_info('custom_poi') WHERE name = 'last_verified'"),
                ElementsAre("NULL"));

    EXPECT_THAT(column_of("SELECT region_id || '|' || state || '|' || city FROM geonames_poi"), ElementsAre("||"));
    EXPECT_EQ(cache.lookup_geonames(48.0, 11.0).size(), 1u);
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
                ElementsAre("idx_gn_cc", "idx_gn_city", "idx_gn_lat", "idx_gn_lon", "idx_gn_region", "idx_gn_state",
                            "idx_lat", "idx_lon"));
}

TEST_F(GeoCacheSchema, GeonamesPoiWithRegionButWithoutStateGainsStateAndCity)
{
    make_old_file({"CREATE TABLE geonames_poi (id INTEGER PRIMARY KEY, name TEXT NOT NULL, lat REAL NOT NULL, "
                   "lon REAL NOT NULL, feature_class TEXT, feature_code TEXT, country_code TEXT, "
                   "region_id TEXT DEFAULT '')",
                   "INSERT INTO geonames_poi (name, lat, lon, country_code, region_id) VALUES ('A', 1, 2, 'FI', 'r1')"});
    ortelo::GeoCache cache{db_path()};
    EXPECT_THAT(column_of("SELECT region_id || '|' || state || '|' || city FROM geonames_poi"), ElementsAre("r1||"));
}

TEST_F(GeoCacheSchema, DownloadRecordsWithoutRegionAreConvertedKeepingTheFirstOfEachCountry)
{
    make_old_file({
        "CREATE TABLE geonames_downloads (country_code TEXT NOT NULL, country_name TEXT, downloaded_at TIMESTAMP, "
        "file_size INTEGER, poi_count INTEGER)",
        "INSERT INTO geonames_downloads VALUES ('DE', 'Germany', '2024-01-02T03:04:05', 100, 10)",
        "INSERT INTO geonames_downloads VALUES ('FI', 'Finland', '2024-02-02T03:04:05', 200, 20)",
        "INSERT INTO geonames_downloads VALUES ('DE', 'Germany again', '2024-03-02T03:04:05', 300, 30)",
    });
    ortelo::GeoCache cache{db_path()};
    EXPECT_THAT(cache.get_geonames_downloads(),
                ElementsAre(ortelo::DownloadRecord{"FI", "Finland", "", "", "2024-02-02T03:04:05", 200, 20},
                            ortelo::DownloadRecord{"DE", "Germany", "", "", "2024-01-02T03:04:05", 100, 10}));
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE name = 'geonames_downloads_new'"), IsEmpty());
    EXPECT_THAT(column_of("SELECT dflt_value FROM pragma_table_info('geonames_downloads') WHERE name = 'region_id'"),
                ElementsAre("''"));
}

TEST_F(GeoCacheSchema, StaleHalfBuiltCopyIsClearedBeforeTheConversion)
{
    make_old_file({
        "CREATE TABLE geonames_downloads (country_code TEXT NOT NULL, country_name TEXT, downloaded_at TIMESTAMP, "
        "file_size INTEGER, poi_count INTEGER)",
        "INSERT INTO geonames_downloads VALUES ('DE', 'Germany', '2024-01-02T03:04:05', 100, 10)",
        // Left by an earlier try that stopped half-way.
        "CREATE TABLE geonames_downloads_new (country_code TEXT NOT NULL, stray TEXT)",
        "INSERT INTO geonames_downloads_new VALUES ('XX', 'stale')",
    });
    ortelo::GeoCache cache{db_path()};
    EXPECT_THAT(cache.get_geonames_downloads(),
                ElementsAre(ortelo::DownloadRecord{"DE", "Germany", "", "", "2024-01-02T03:04:05", 100, 10}));
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE name = 'geonames_downloads_new'"), IsEmpty());
}

TEST_F(GeoCacheSchema, FinishedCopyWhoseOldTableIsGoneBecomesTheTable)
{
    make_old_file({
        "CREATE TABLE geonames_downloads_new (country_code TEXT NOT NULL, country_name TEXT, region_id TEXT DEFAULT "
        "'', region_name TEXT DEFAULT '', downloaded_at TIMESTAMP, file_size INTEGER, poi_count INTEGER, "
        "PRIMARY KEY (country_code, region_id))",
        "INSERT INTO geonames_downloads_new VALUES ('NO', 'Norway', '', '', '2024-01-02T03:04:05', 1, 2)",
    });
    ortelo::GeoCache cache{db_path()};
    EXPECT_THAT(cache.get_geonames_downloads(),
                ElementsAre(ortelo::DownloadRecord{"NO", "Norway", "", "", "2024-01-02T03:04:05", 1, 2}));
}

TEST_F(GeoCacheSchema, FailedConversionKeepsTheOldTableAndTheOpeningGoesOn)
{
    // An old table so damaged that its rows cannot be copied (no country_code column).
    make_old_file({"CREATE TABLE geonames_downloads (code TEXT, country_name TEXT)",
                   "INSERT INTO geonames_downloads VALUES ('DE', 'Germany')"});
    ortelo::GeoCache cache{db_path()};
    EXPECT_THAT(column_of("SELECT name FROM pragma_table_info('geonames_downloads')"),
                ElementsAre("code", "country_name"));
    EXPECT_THAT(column_of("SELECT code FROM geonames_downloads"), ElementsAre("DE"));
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE name = 'geonames_downloads_new'"), IsEmpty());
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE name = 'stats_poi'"), ElementsAre("stats_poi"));
}

TEST_F(GeoCacheSchema, FailedMigrationRollsBackEveryStep)
{
    make_old_file({
        "CREATE TABLE geocache (id INTEGER PRIMARY KEY AUTOINCREMENT, lat REAL NOT NULL, lon REAL NOT NULL, "
        "country TEXT, state TEXT, city TEXT, sublocation TEXT)",
        "CREATE TABLE custom_poi (id INTEGER PRIMARY KEY AUTOINCREMENT, lat REAL NOT NULL, lon REAL NOT NULL, "
        "name TEXT NOT NULL, radius_m REAL DEFAULT 20, user_added INTEGER DEFAULT 0)",
        "INSERT INTO custom_poi (lat, lon, name) VALUES (1, 2, 'x')",
        // Makes the fill of last_verified fail after earlier steps have run.
        "CREATE TRIGGER refuse BEFORE UPDATE ON custom_poi BEGIN SELECT RAISE(ABORT, 'refused'); END",
    });
    EXPECT_THROW(ortelo::GeoCache{db_path()}, SQLite::Exception);
    EXPECT_THAT(column_of("SELECT name FROM pragma_table_info('geocache') WHERE name = 'poi'"), IsEmpty());
    EXPECT_THAT(column_of("SELECT name FROM pragma_table_info('custom_poi') WHERE name = 'last_verified'"), IsEmpty());
    EXPECT_THAT(column_of("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
                ElementsAre("custom_poi", "geocache", "sqlite_sequence"));
}

TEST_F(GeoCacheSchema, FileThatIsNoDatabaseFailsToOpen)
{
    std::filesystem::create_directories(db_path().parent_path());
    std::ofstream{db_path(), std::ios::binary} << "this is not a database, just some text long enough";
    EXPECT_THROW(ortelo::GeoCache{db_path()}, SQLite::Exception);
}
