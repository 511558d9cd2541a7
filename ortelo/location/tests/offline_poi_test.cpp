#include "ortelo/core/haversine.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "geo_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

using geo_test::east_of;
using geo_test::north_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr double LAT = 60.17;
constexpr double LON = 24.94;

class OfflinePoiTest : public geo_test::DataFolderTest {
protected:
    ortelo::GeoCache cache{db_path()};

    // Inserts one offline POI straight into the table, as an import would.
    static void add_poi(SQLite::Database& db, const std::string& name, double lat, double lon,
                        const char* feature_class = "amenity", const char* feature_code = "cafe",
                        const char* country = "FI", const char* region = "")
    {
        SQLite::Statement insert{db, "INSERT INTO geonames_poi (name, lat, lon, feature_class, feature_code, "
                                     "country_code, region_id) VALUES (?, ?, ?, ?, ?, ?, ?)"};
        insert.bind(1, name);
        insert.bind(2, lat);
        insert.bind(3, lon);
        insert.bind(4, feature_class);
        insert.bind(5, feature_code);
        insert.bind(6, country);
        insert.bind(7, region);
        insert.exec();
    }

    static void add_download(SQLite::Database& db, const char* code, const char* region)
    {
        SQLite::Statement insert{db, "INSERT INTO geonames_downloads (country_code, country_name, region_id) "
                                     "VALUES (?, 'Name', ?)"};
        insert.bind(1, code);
        insert.bind(2, region);
        insert.exec();
    }

    std::vector<std::string> names_near(double lat, double lon, double radius_m = 250.0, int limit = 20)
    {
        std::vector<std::string> names;
        for (const auto& poi : cache.lookup_geonames(lat, lon, radius_m, limit)) {
            names.push_back(poi.name);
        }
        return names;
    }

    static std::vector<ortelo::OfflinePoiRow> rows_named(const std::string& prefix, std::size_t count)
    {
        std::vector<ortelo::OfflinePoiRow> rows;
        for (std::size_t i = 0; i < count; ++i) {
            rows.push_back(ortelo::OfflinePoiRow{prefix + std::to_string(i), LAT, LON, "amenity", "cafe", "", ""});
        }
        return rows;
    }
};

} // namespace

TEST_F(OfflinePoiTest, RadiusIsInclusiveAndResultsComeNearestFirst)
{
    add_poi(cache.conn(), "Edge", north_of(LAT, 249.999), LON);
    add_poi(cache.conn(), "Beyond", north_of(LAT, 251), LON);
    add_poi(cache.conn(), "Close", north_of(LAT, 40.4), LON);
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Close", "Edge"));
    const double exact = ortelo::haversine(LAT, LON, north_of(LAT, 249.999), LON);
    EXPECT_THAT(names_near(LAT, LON, exact), ElementsAre("Close", "Edge"));
    EXPECT_THAT(names_near(LAT, LON, std::nextafter(exact, 0.0)), ElementsAre("Close"));
    EXPECT_THAT(names_near(north_of(LAT, 40.4), LON, 0.0), ElementsAre("Close"));  // only the point itself

    const auto close = cache.lookup_geonames(LAT, LON)[0];
    EXPECT_EQ(close, (ortelo::OfflinePoi{"Close", "GN:cafe", 40, "cafe"}));
}

TEST_F(OfflinePoiTest, TypeFallsBackToTheFeatureClass)
{
    add_poi(cache.conn(), "Coded", north_of(LAT, 10), LON, "tourism", "museum");
    add_poi(cache.conn(), "Uncoded", north_of(LAT, 20), LON, "historic", "");
    cache.conn().exec("INSERT INTO geonames_poi (name, lat, lon, feature_class, country_code) "
                      "VALUES ('NullCode', 60.17, 24.9405, 'shop', 'FI')");
    const auto found = cache.lookup_geonames(LAT, LON);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (ortelo::OfflinePoi{"Coded", "GN:museum", 10, "museum"}));
    EXPECT_EQ(found[1], (ortelo::OfflinePoi{"Uncoded", "GN:historic", 20, ""}));
    EXPECT_EQ(found[2].type, "GN:shop");
    EXPECT_EQ(found[2].feature_code, "");
}

TEST_F(OfflinePoiTest, LimitKeepsTheNearestAndEqualMetresKeepTableOrder)
{
    for (int i = 24; i >= 0; --i) {
        add_poi(cache.conn(), "P" + std::to_string(i), north_of(LAT, 5.0 * i + 1.0), LON);
    }
    const auto twenty = names_near(LAT, LON);
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(twenty.front(), "P0");
    EXPECT_EQ(twenty.back(), "P19");
    EXPECT_THAT(names_near(LAT, LON, 250, 3), ElementsAre("P0", "P1", "P2"));

    cache.conn().exec("DELETE FROM geonames_poi");
    add_poi(cache.conn(), "Stored first", north_of(LAT, 30.2), LON);  // both round to 30 m
    add_poi(cache.conn(), "Stored second", north_of(LAT, -29.9), LON);
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Stored first", "Stored second"));
}

// The box is widened for the latitude, so a POI due east within the radius is found at 60° N.
TEST_F(OfflinePoiTest, AtSixtyNorthAPoiDueEastInsideTheRadiusIsFoundAndOneOutsideIsNot)
{
    add_poi(cache.conn(), "East 200", 60.0, east_of(60.0, 10.0, 200));
    add_poi(cache.conn(), "East 260", 60.0, east_of(60.0, 10.0, 260));
    add_poi(cache.conn(), "North 200", north_of(60.0, 200), 10.0);
    EXPECT_THAT(names_near(60.0, 10.0), ElementsAre("East 200", "North 200"));
}

TEST_F(OfflinePoiTest, CoverageByWholeCountryOrByNearbyPoisOfADownloadedRegion)
{
    add_download(cache.conn(), "DE", "");
    EXPECT_TRUE(cache.is_location_covered("de", -40.0, 100.0));  // anywhere
    EXPECT_FALSE(cache.is_location_covered("", LAT, LON));

    add_poi(cache.conn(), "Nowhere", LAT, LON, "amenity", "cafe", "SE");  // no download row for SE
    EXPECT_FALSE(cache.is_location_covered("SE", LAT, LON));

    add_download(cache.conn(), "FI", "uusimaa");
    add_poi(cache.conn(), "Far north", LAT + 0.17, LON, "amenity", "cafe", "FI", "uusimaa");
    add_poi(cache.conn(), "Swedish", LAT - 0.01, LON, "amenity", "cafe", "SE");
    struct Case {
        double lat, lon;
        bool covered;
    };
    const Case cases[] = {
        {LAT, LON, true},                       // 0.17° south of a Finnish POI
        {LAT - 0.02, LON, false},               // 0.19° away in latitude (a Swedish POI nearby does not count)
        {LAT + 0.17, LON + 0.30, true},         // 0.30° east: inside the widened box at 60° N
        {LAT + 0.17, LON + 0.38, false},        // 0.38° east: outside it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache.is_location_covered("fi", c.lat, c.lon), c.covered) << c.lat << "," << c.lon;
    }
}

TEST_F(OfflinePoiTest, ChangesFromOtherConnectionsReachAnIndexAlreadyBuilt)
{
    EXPECT_THAT(names_near(LAT, LON), IsEmpty());  // builds the index

    ortelo::GeoCache other{db_path()};
    const std::vector<ortelo::OfflinePoiRow> rows{{"Kiosk", LAT, LON, "shop", "kiosk", "", ""}};
    other.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-01-01T00:00:00", 0, 0}, rows);
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Kiosk"));

    SQLite::Database plain{db_path().string(), SQLite::OPEN_READWRITE};
    plain.exec("DELETE FROM geonames_poi");
    plain.exec("DELETE FROM geonames_downloads");
    EXPECT_THAT(names_near(LAT, LON), IsEmpty());

    add_poi(cache.conn(), "Own", LAT, LON);  // a statement of its own on the store's connection
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Own"));
    cache.conn().exec("BEGIN");
    add_poi(cache.conn(), "Undone", LAT, LON);
    cache.conn().exec("ROLLBACK");
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Own"));
}

TEST_F(OfflinePoiTest, TheIndexIsReadOnceAndAgainOnlyAfterAChange)
{
    add_poi(cache.conn(), "Cafe", LAT, LON);
    const std::size_t before = cache.offline_index_builds();
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Cafe"));
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Cafe"));
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Cafe"));
    EXPECT_EQ(cache.offline_index_builds(), before + 1);

    add_poi(cache.conn(), "Kiosk", LAT, LON);
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Cafe", "Kiosk"));
    EXPECT_THAT(names_near(LAT, LON), ElementsAre("Cafe", "Kiosk"));
    EXPECT_EQ(cache.offline_index_builds(), before + 2);
}

TEST_F(OfflinePoiTest, ReplacingACountryDropsItsRegionsAndReportsEachBatch)
{
    add_download(cache.conn(), "FI", "uusimaa");
    add_poi(cache.conn(), "Region POI", LAT, LON, "amenity", "cafe", "FI", "uusimaa");
    add_poi(cache.conn(), "Other country", LAT, LON, "amenity", "cafe", "SE");

    std::vector<std::pair<std::size_t, std::size_t>> batches;
    const auto rows = rows_named("C", 12345);
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-03-14T09:26:53.125000", 777, 1},
                               rows, [&](std::size_t done, std::size_t total) { batches.emplace_back(done, total); });
    EXPECT_THAT(batches, ElementsAre(std::pair<std::size_t, std::size_t>{5000, 12345},
                                     std::pair<std::size_t, std::size_t>{10000, 12345},
                                     std::pair<std::size_t, std::size_t>{12345, 12345}));
    EXPECT_THAT(cache.get_geonames_downloads(),
                ElementsAre(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-03-14T09:26:53.125000", 777, 12345}));
    EXPECT_THAT(column_of("SELECT country_code || '/' || region_id || ' ' || COUNT(*) FROM geonames_poi "
                          "GROUP BY country_code, region_id ORDER BY 1"),
                ElementsAre("FI/ 12345", "SE/ 1"));
    EXPECT_THAT(column_of("SELECT name || ' ' || feature_class || ' ' || feature_code FROM geonames_poi "
                          "WHERE name = 'C0'"),
                ElementsAre("C0 amenity cafe"));
}

TEST_F(OfflinePoiTest, ReplacingARegionLeavesTheCountryAndReplacesOnlyThatRegion)
{
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-01-01", 1, 0}, rows_named("C", 2));
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "lapland", "Lapland", "2025-01-02", 1, 0},
                               rows_named("L", 3));
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "lapland", "Lapland", "2025-01-03", 1, 0},
                               rows_named("M", 1));
    EXPECT_THAT(column_of("SELECT region_id || ' ' || name FROM geonames_poi ORDER BY 1"),
                ElementsAre(" C0", " C1", "lapland M0"));
    EXPECT_THAT(column_of("SELECT region_id || ' ' || downloaded_at || ' ' || poi_count FROM geonames_downloads "
                          "ORDER BY 1"),
                ElementsAre(" 2025-01-01 2", "lapland 2025-01-03 1"));

    // No POIs at all: the region's rows go, its record stays with a count of 0.
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "lapland", "Lapland", "2025-01-04", 1, 0}, {});
    EXPECT_THAT(column_of("SELECT region_id || ' ' || poi_count FROM geonames_downloads ORDER BY 1"),
                ElementsAre(" 2", "lapland 0"));
    EXPECT_THAT(column_of("SELECT name FROM geonames_poi WHERE region_id = 'lapland'"), IsEmpty());
}

// The index definitions of geonames_poi as the file stores them.
constexpr const char* POI_INDEXES = "SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'index' "
                                    "AND tbl_name = 'geonames_poi' ORDER BY name";

// A small import keeps the indexes up row by row, a large one builds them afresh: either way
// the failure rolls back everything, the indexes included.
TEST_F(OfflinePoiTest, FailureInTheSecondBatchLeavesTheStoreAsBefore)
{
    for (const std::size_t new_rows : {std::size_t{7000}, std::size_t{25000}}) {
        SCOPED_TRACE(new_rows);
        cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-01-01", 1, 0},
                                   rows_named("Old", 3));
        EXPECT_THAT(names_near(LAT, LON), ::testing::SizeIs(3));
        const auto before_pois = column_of("SELECT id || name FROM geonames_poi ORDER BY id");
        const auto before_records = column_of("SELECT downloaded_at || poi_count FROM geonames_downloads");
        const auto before_indexes = column_of(POI_INDEXES);
        const int before_cache_size = cache.conn().execAndGet("PRAGMA cache_size").getInt();

        int calls = 0;
        EXPECT_THROW(cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-02-02", 1, 0},
                                                rows_named("New", new_rows),
                                                [&](std::size_t, std::size_t) {
                                                    if (++calls == 2) {
                                                        throw std::runtime_error("stop");
                                                    }
                                                }),
                     std::runtime_error);
        EXPECT_EQ(column_of("SELECT id || name FROM geonames_poi ORDER BY id"), before_pois);
        EXPECT_EQ(column_of("SELECT downloaded_at || poi_count FROM geonames_downloads"), before_records);
        EXPECT_EQ(column_of(POI_INDEXES), before_indexes);
        EXPECT_THAT(column_of("PRAGMA integrity_check"), ElementsAre("ok"));
        EXPECT_EQ(cache.conn().execAndGet("PRAGMA cache_size").getInt(), before_cache_size);
        EXPECT_THAT(names_near(LAT, LON), ::testing::SizeIs(3));
        EXPECT_NE(sqlite3_get_autocommit(cache.conn().getHandle()), 0);  // nothing left pending
    }
}

// Imports of every size leave the same indexes, consistent with the rows, and the connection's
// page cache as it was; the rows of other extracts stay.
TEST_F(OfflinePoiTest, ImportsOfAnySizeKeepTheIndexesAndTheCacheSize)
{
    struct Case {
        std::size_t other_rows;  // of another country, already stored
        std::size_t old_rows;    // of the country being replaced
        std::size_t new_rows;
    };
    const auto indexes_of_a_new_file = column_of(POI_INDEXES);
    ASSERT_THAT(indexes_of_a_new_file, ::testing::SizeIs(6));
    const int cache_size = cache.conn().execAndGet("PRAGMA cache_size").getInt();
    for (const Case& c : {Case{0, 0, 30000}, Case{100, 30000, 30000}, Case{100000, 100, 2000},
                          Case{30000, 0, 5}, Case{30000, 30000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.other_rows << " " << c.old_rows << " " << c.new_rows);
        cache.replace_offline_pois(ortelo::DownloadRecord{"SE", "Sweden", "", "", "2025-01-01", 1, 0},
                                   rows_named("Other", c.other_rows));
        cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-01-01", 1, 0},
                                   rows_named("Old", c.old_rows));
        cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-02-02", 1, 0},
                                   rows_named("New", c.new_rows));
        EXPECT_EQ(column_of(POI_INDEXES), indexes_of_a_new_file);
        EXPECT_THAT(column_of("PRAGMA integrity_check"), ElementsAre("ok"));
        EXPECT_EQ(cache.conn().execAndGet("PRAGMA cache_size").getInt(), cache_size);
        EXPECT_THAT(column_of("SELECT country_code || ' ' || COUNT(*) || ' ' || MIN(name) FROM geonames_poi "
                              "GROUP BY country_code ORDER BY 1"),
                    ::testing::IsSupersetOf(
                        c.new_rows == 0 ? std::vector<std::string>{}
                                        : std::vector<std::string>{"FI " + std::to_string(c.new_rows) + " New0"}));
        EXPECT_EQ(column_of("SELECT COUNT(*) FROM geonames_poi"),
                  std::vector<std::string>{std::to_string(c.other_rows + c.new_rows)});
    }
}

// A large import builds the indexes again from the program's own definitions: a definition the
// file holds, here one another program changed, is never read back and run.
TEST_F(OfflinePoiTest, ALargeImportBuildsTheIndexesFromTheProgramsDefinitions)
{
    const auto indexes_of_a_new_file = column_of(POI_INDEXES);
    cache.conn().exec("DROP INDEX idx_gn_city");
    cache.conn().exec("CREATE INDEX idx_gn_city ON geonames_poi(name) WHERE name <> 'x'");
    ASSERT_NE(column_of(POI_INDEXES), indexes_of_a_new_file);

    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-01-01", 1, 0},
                               rows_named("New", 30000));

    EXPECT_EQ(column_of(POI_INDEXES), indexes_of_a_new_file);
    EXPECT_THAT(column_of("PRAGMA integrity_check"), ElementsAre("ok"));
}

// Write-ahead logging: another connection reads the old rows while an import is under way.
TEST_F(OfflinePoiTest, ReadersSeeTheOldRowsWhileAnImportIsUnderWay)
{
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-01-01", 1, 0}, rows_named("Old", 2));
    const auto indexes = column_of(POI_INDEXES);
    ortelo::GeoCache reader{db_path()};
    std::vector<std::size_t> seen;
    std::size_t batches = 0;
    // Large enough for the import to build its indexes afresh: readers keep the committed ones.
    cache.replace_offline_pois(ortelo::DownloadRecord{"FI", "Finland", "", "", "2025-02-02", 1, 0},
                               rows_named("New", 21000), [&](std::size_t, std::size_t) {
                                   ++batches;
                                   seen.push_back(reader.lookup_geonames(LAT, LON, 250, 100).size());
                                   // A store opened mid-import (say, by a window) opens and reads too.
                                   ortelo::GeoCache opened_now{db_path()};
                                   seen.push_back(opened_now.lookup_geonames(LAT, LON, 250, 100).size());
                                   EXPECT_EQ(column_of(POI_INDEXES), indexes);
                                   EXPECT_EQ(column_of("SELECT name FROM geonames_poi INDEXED BY idx_gn_cc "
                                                       "WHERE country_code = 'FI' ORDER BY name"),
                                             (std::vector<std::string>{"Old0", "Old1"}));
                               });
    EXPECT_EQ(batches, 5u);
    EXPECT_THAT(seen, ::testing::Each(2u));
    EXPECT_THAT(seen, ::testing::SizeIs(10));
    EXPECT_EQ(reader.lookup_geonames(LAT, LON, 250, 100000).size(), 21000u);
    EXPECT_EQ(column_of(POI_INDEXES), indexes);
}
