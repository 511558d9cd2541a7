#include "ortelo/core/haversine.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "geo_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using geo_test::east_of;
using geo_test::north_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono;

namespace {

class GeoCacheTest : public geo_test::DataFolderTest {
protected:
    ortelo::GeoCache cache{db_path()};

    // Returns the geocache row count as another connection sees it.
    static std::size_t stored_rows() { return column_of("SELECT id FROM geocache").size(); }

    static void set_setting(const char* key, double value)
    {
        ortelo::S.set(key, value);
        ortelo::_apply_settings();
    }
};

constexpr double LAT = 48.137;
constexpr double LON = 11.575;

} // namespace

// ---- geocode cache ----

TEST_F(GeoCacheTest, LookupAnswersTheFirstStoredPlaceNotTheNearest)
{
    cache.store(north_of(LAT, 80), LON, "Germany", "Bavaria", "Munich", "Altstadt", "Far");
    cache.store(north_of(LAT, 30), LON, "Germany", "Bavaria", "Munich", "Altstadt", "Near");
    const auto found = cache.lookup(LAT, LON);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->poi, "Far");
    EXPECT_FALSE(found->country_code.has_value());

    // Another instance opened later reads both rows from the file, in the same order.
    EXPECT_EQ(stored_rows(), 2u);
    ortelo::GeoCache later{db_path()};
    EXPECT_EQ(later.lookup(LAT, LON), found);
}

TEST_F(GeoCacheTest, StoringTheSamePlaceTwiceAddsTwoRowsAndTheFirstAnswers)
{
    cache.store(LAT, LON, "Germany", "Bavaria", "Munich", "", "First");
    cache.store(LAT, LON, "Germany", "Bavaria", "Munich", "", "Second");
    EXPECT_EQ(stored_rows(), 2u);
    EXPECT_EQ(cache.lookup(LAT, LON)->poi, "First");
}

TEST_F(GeoCacheTest, RadiusTestIsInclusiveAndFollowsSettingChanges)
{
    const double place_lat = north_of(LAT, 70);
    cache.store(place_lat, LON, "Germany", "", "Munich", "", "");
    const double exact = ortelo::haversine(LAT, LON, place_lat, LON);
    set_setting("cache_radius_m", exact);
    EXPECT_TRUE(cache.lookup(LAT, LON));
    set_setting("cache_radius_m", std::nextafter(exact, 0.0));
    EXPECT_FALSE(cache.lookup(LAT, LON));
    set_setting("cache_radius_m", 50);
    EXPECT_FALSE(cache.lookup(LAT, LON));
    set_setting("cache_radius_m", 100);
    EXPECT_TRUE(cache.lookup(LAT, LON));
}

// The box is widened for the latitude, so a place due east within the radius is found at 60° N.
TEST_F(GeoCacheTest, AtSixtyNorthAPlaceDueEastInsideTheRadiusIsFoundAndOneOutsideIsNot)
{
    cache.store(60.0, east_of(60.0, 10.0, 120), "Norway", "", "Outside", "", "");  // stored first
    EXPECT_FALSE(cache.lookup(60.0, 10.0));
    cache.store(60.0, east_of(60.0, 10.0, 80), "Norway", "", "Inside", "", "");
    const auto found = cache.lookup(60.0, 10.0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->city, "Inside");
    EXPECT_EQ(cache.lookup(60.0, east_of(60.0, 10.0, -20))->city, "Inside");  // exactly 100 m away
}

TEST_F(GeoCacheTest, NullPlaceNamesReadAsEmptyTexts)
{
    cache.conn().exec("INSERT INTO geocache (lat, lon, country, poi) VALUES (1.0, 2.0, NULL, NULL)");
    ortelo::GeoCache reopened{db_path()};
    EXPECT_EQ(reopened.lookup(1.0, 2.0), (ortelo::GeoInfo{"", std::nullopt, "", "", "", ""}));
}

TEST_F(GeoCacheTest, StoreThatFailsKeepsTheMemoryEntryAndRaises)
{
    {
        // Another connection holds the write lock beyond the 5 s wait.
        SQLite::Database other{db_path().string(), SQLite::OPEN_READWRITE};
        other.exec("PRAGMA busy_timeout = 0");
        other.exec("BEGIN IMMEDIATE");
        cache.conn().exec("PRAGMA busy_timeout = 0");  // fail at once instead of after 5 s
        EXPECT_THROW(cache.store(LAT, LON, "Germany", "", "Munich", "", ""), SQLite::Exception);
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(cache.lookup(LAT, LON)->city, "Munich");
    EXPECT_EQ(stored_rows(), 0u);
}

TEST_F(GeoCacheTest, ClosedStoreRefusesItsConnection)
{
    cache.close();
    EXPECT_THROW((void)cache.conn(), std::logic_error);
    cache.close();  // a second close does nothing
}

// ---- custom POIs ----

TEST_F(GeoCacheTest, CustomPoiReachIsItsRadiusTimesTheMultiplier)
{
    cache.add_custom_poi(LAT, LON, "Fountain", 25);
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 249.999), LON), "Fountain");
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 251), LON), std::nullopt);
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 30), LON, 1.0), std::nullopt);
    // Due east at 60° N the widened box still finds it.
    cache.add_custom_poi(60.0, 10.0, "North Fountain", 25);
    EXPECT_EQ(cache.lookup_custom_poi(60.0, east_of(60.0, 10.0, 240)), "North Fountain");
}

TEST_F(GeoCacheTest, CustomPoiSearchBoxFollowsTheSetting)
{
    cache.add_custom_poi(LAT, LON, "Fountain", 25);
    set_setting("custom_poi_radius_m", 20);
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 220), LON), std::nullopt);
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 190), LON), "Fountain");
}

TEST_F(GeoCacheTest, FirstInsertedCoveringPoiWinsAndNoPoiMarksAnswerEmpty)
{
    cache.add_custom_poi(north_of(LAT, 150), LON, "Far", 25);
    cache.add_custom_poi(north_of(LAT, 200), LON, "", 25, true);  // also covers, but later
    cache.conn().exec("INSERT INTO custom_poi (lat, lon, name, radius_m) VALUES (48.137, 11.575, 'Here', 25)");
    EXPECT_EQ(cache.lookup_custom_poi(LAT, LON), "Far");

    ortelo::GeoCache other{db_path()};
    other.delete_custom_poi(cache.list_custom_pois()[1].id);  // "Far" (sorted: "", Far, Here)
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 300), LON), "");
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, 1000), LON), std::nullopt);

    SQLite::Database plain{db_path().string(), SQLite::OPEN_READWRITE};
    plain.exec("UPDATE custom_poi SET name = 'Renamed elsewhere' WHERE name = 'Here'");
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, -100), LON), "Renamed elsewhere");
    cache.conn().exec("BEGIN");
    cache.conn().exec("UPDATE custom_poi SET name = 'Undone'");
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, -100), LON), "Undone");  // this connection sees its own change
    cache.conn().exec("ROLLBACK");
    EXPECT_EQ(cache.lookup_custom_poi(north_of(LAT, -100), LON), "Renamed elsewhere");
}

TEST_F(GeoCacheTest, AddingTheCoveringNameConfirmsWithoutInserting)
{
    cache.add_custom_poi(LAT, LON, "Cafe", 25);
    cache.conn().exec("UPDATE custom_poi SET last_verified = '2000-01-01 00:00:00'");
    // Covered (200 m < 250 m) but farther than radius_m from the POI: nothing changes at all.
    cache.add_custom_poi(north_of(LAT, 200), LON, "Cafe", 25, true);
    EXPECT_THAT(column_of("SELECT last_verified || ' ' || user_added FROM custom_poi"),
                ElementsAre("2000-01-01 00:00:00 0"));
    // Within radius_m: confirmed, and raised to user-added.
    cache.add_custom_poi(north_of(LAT, 10), LON, "Cafe", 25, true);
    const auto pois = cache.list_custom_pois();
    ASSERT_EQ(pois.size(), 1u);
    EXPECT_NE(pois[0].last_verified, "2000-01-01 00:00:00");
    EXPECT_TRUE(pois[0].user_added);
}

TEST_F(GeoCacheTest, AddingANewNameRenamesANearbyPoiOrInsertsBesideAFarOne)
{
    cache.add_custom_poi(LAT, LON, "Old", 25, true);
    cache.add_custom_poi(north_of(LAT, 100), LON, "Second", 25);  // covering one is 100 m away: insert
    EXPECT_EQ(cache.list_custom_pois().size(), 2u);

    cache.add_custom_poi(north_of(LAT, 10), LON, "Renamed", 25, false);  // 10 m from "Old": rename
    const auto pois = cache.list_custom_pois();
    ASSERT_EQ(pois.size(), 2u);
    EXPECT_EQ(pois[0].name, "Renamed");
    EXPECT_TRUE(pois[0].user_added);  // stays as it was
    EXPECT_EQ(pois[0].lat, LAT);

    cache.add_custom_poi(north_of(LAT, 5), LON, "", 25, true);  // turns it into a no-POI mark
    EXPECT_EQ(cache.lookup_custom_poi(LAT, LON), "");
    EXPECT_EQ(cache.list_custom_pois().size(), 2u);
}

TEST_F(GeoCacheTest, ListingsSortWithoutRegardToCaseAndFilterUserAdded)
{
    cache.add_custom_poi(1.0, 1.0, "Banana", 25, true);
    cache.add_custom_poi(2.0, 2.0, "apple", 25, true);
    cache.add_custom_poi(3.0, 3.0, "cafe", 25, false);
    cache.add_custom_poi(4.0, 4.0, "Cafe", 25, true);
    cache.add_custom_poi(5.0, 5.0, "cafe", 25, true);
    EXPECT_THAT(cache.all_custom_poi_names(), ::testing::SizeIs(4));
    const auto names = cache.all_custom_poi_names();
    EXPECT_EQ(names[0], "apple");
    EXPECT_EQ(names[1], "Banana");
    EXPECT_THAT((std::vector<std::string>{names[2], names[3]}), ::testing::UnorderedElementsAre("Cafe", "cafe"));

    std::vector<std::string> user_names;
    for (const auto& poi : cache.list_custom_pois(true)) {
        user_names.push_back(poi.name);
        EXPECT_TRUE(poi.user_added);
    }
    EXPECT_EQ(user_names.size(), 4u);
    EXPECT_EQ(user_names[0], "apple");
    EXPECT_EQ(user_names[1], "Banana");
    EXPECT_EQ(cache.list_custom_pois(false).size(), 5u);
}

TEST_F(GeoCacheTest, RenameKeepsOtherValuesAndUnknownIdsChangeNothing)
{
    cache.add_custom_poi(LAT, LON, "Old", 30, true);
    cache.conn().exec("UPDATE custom_poi SET last_verified = '2001-01-01 00:00:00'");
    const auto id = cache.list_custom_pois()[0].id;
    cache.rename_custom_poi(id, "New");
    cache.rename_custom_poi(id + 100, "Ghost");
    cache.delete_custom_poi(id + 100);
    EXPECT_THAT(cache.list_custom_pois(),
                ElementsAre(ortelo::CustomPoi{id, LAT, LON, "New", 30.0, true, "2001-01-01 00:00:00"}));
    cache.delete_custom_poi(id);
    EXPECT_THAT(cache.list_custom_pois(), IsEmpty());
}

// ---- statistics ----

TEST_F(GeoCacheTest, LocationCountsSkipStateOnlyAndKeepEmptyParts)
{
    EXPECT_THAT(cache.get_stats_locations(), IsEmpty());
    EXPECT_THAT(cache.get_top_countries(), IsEmpty());
    EXPECT_THAT(cache.get_stats_pois(), IsEmpty());

    cache.record_location("", "Bavaria", "");
    EXPECT_THAT(cache.get_stats_locations(), IsEmpty());

    cache.record_location("Germany", "", "");
    cache.record_location("Germany", "", "");
    cache.record_location("", "", "Nowhere City");
    EXPECT_THAT(cache.get_stats_locations(),
                ElementsAre(ortelo::LocationCount{"Germany", "", "", 2}, ortelo::LocationCount{"", "", "Nowhere City", 1}));
    EXPECT_THAT(cache.get_top_countries(), ElementsAre(ortelo::NameCount{"Germany", 2}));
}

TEST_F(GeoCacheTest, TopCountriesSumTheirCitiesAndHonourTheLimit)
{
    for (int i = 0; i < 3; ++i) {
        cache.record_location("Finland", "Uusimaa", "Helsinki");
    }
    for (int i = 0; i < 4; ++i) {
        cache.record_location("Finland", "Uusimaa", "Espoo");
    }
    for (int country = 0; country < 24; ++country) {
        cache.record_location("Country " + std::to_string(country), "", "City");
    }
    const auto top = cache.get_top_countries();
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top[0], (ortelo::NameCount{"Finland", 7}));
    EXPECT_EQ(cache.get_top_countries(20).size(), 20u);
}

TEST_F(GeoCacheTest, PoiCountsGrowAndRecordingNeverFails)
{
    cache.record_poi("");
    cache.record_poi("Tower");
    cache.record_poi("Tower");
    cache.record_poi("tower");
    EXPECT_THAT(cache.get_stats_pois(), ElementsAre(ortelo::NameCount{"Tower", 2}, ortelo::NameCount{"tower", 1}));

    cache.conn().exec("DROP TABLE stats_poi");  // every later record fails inside
    cache.record_poi("Tower");
    cache.record_location("Germany", "", "");
    EXPECT_THROW((void)cache.get_stats_pois(), SQLite::Exception);
}

// ---- download records ----

namespace {

void add_download(ortelo::GeoCache& cache, const char* code, const char* name, const char* region_id,
                  const char* region_name, std::optional<std::string> downloaded_at)
{
    SQLite::Statement insert{cache.conn(), "INSERT INTO geonames_downloads VALUES (?, ?, ?, ?, ?, 1, 1)"};
    insert.bind(1, code);
    insert.bind(2, name);
    insert.bind(3, region_id);
    insert.bind(4, region_name);
    if (downloaded_at) {
        insert.bind(5, *downloaded_at);
    }
    insert.exec();
}

void add_offline_poi(ortelo::GeoCache& cache, const char* code, const char* region_id)
{
    SQLite::Statement insert{cache.conn(), "INSERT INTO geonames_poi (name, lat, lon, country_code, region_id) "
                                           "VALUES ('P', 1, 1, ?, ?)"};
    insert.bind(1, code);
    insert.bind(2, region_id);
    insert.exec();
}

} // namespace

TEST_F(GeoCacheTest, CountryDownloadedInAnyCaseAndByAnyRegion)
{
    add_download(cache, "DE", "Germany", "", "", "2025-01-01T00:00:00");
    add_download(cache, "FR", "France", "alsace", "Alsace", "2025-01-01T00:00:00");
    EXPECT_FALSE(cache.is_country_downloaded(""));
    EXPECT_TRUE(cache.is_country_downloaded("de"));
    EXPECT_TRUE(cache.is_country_downloaded("FR"));
    EXPECT_FALSE(cache.is_country_downloaded("IT"));
}

TEST_F(GeoCacheTest, DownloadsListByCountryNameThenRegionName)
{
    add_download(cache, "FR", "France", "provence", "Provence", "2025-01-01T00:00:00");
    add_download(cache, "DE", "Germany", "", "", std::nullopt);
    add_download(cache, "FR", "France", "", "", "2025-01-02T00:00:00");
    add_download(cache, "FR", "France", "alsace", "Alsace", "2025-01-03T00:00:00");
    std::vector<std::string> order;
    for (const auto& record : cache.get_geonames_downloads()) {
        order.push_back(record.country_code + "/" + record.region_id);
    }
    EXPECT_THAT(order, ElementsAre("FR/", "FR/alsace", "FR/provence", "DE/"));
    EXPECT_EQ(cache.get_geonames_downloads()[3].downloaded_at, std::nullopt);
}

TEST_F(GeoCacheTest, ExpiredDownloadsByWholeDaysAndUnreadableDates)
{
    const ortelo::LocalTime now{local_days{year{2026} / 6 / 1} + hours{12}};
    const auto iso = [](ortelo::LocalTime t) {
        const auto day = floor<days>(t);
        const year_month_day ymd{day};
        const hh_mm_ss time{t - day};
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()), long(time.hours().count()), long(time.minutes().count()),
                      long(time.seconds().count()));
        return std::string{text};
    };
    add_download(cache, "AA", "Almost", "", "", iso(now - days{365} - hours{23}));
    add_download(cache, "BB", "Old", "", "", iso(now - days{366}));
    add_download(cache, "CC", "Broken", "", "", "last spring");
    add_download(cache, "DD", "Never", "", "", std::nullopt);
    add_download(cache, "EE", "Empty", "", "", "");
    add_download(cache, "FF", "Two", "north", "North", "2020-01-01");
    add_download(cache, "FF", "Two", "south", "South", "2020-01-01T00:00:00+02:00");
    add_download(cache, "GG", "Future", "", "", "2030-01-01T00:00:00");

    EXPECT_THAT(cache.get_expired_geonames(365, now),
                ElementsAre(ortelo::ExpiredDownload{"BB", "Old", iso(now - days{366}), 366},
                            ortelo::ExpiredDownload{"CC", "Broken", "last spring", 9999},
                            ortelo::ExpiredDownload{"FF", "Two", "2020-01-01", 2343},
                            ortelo::ExpiredDownload{"FF", "Two", "2020-01-01T00:00:00+02:00", 9999}));
    EXPECT_EQ(cache.get_expired_geonames().size(), cache.get_expired_geonames(365, ortelo::local_now()).size());
}

TEST_F(GeoCacheTest, DeletingACountryOrOneRegion)
{
    const auto state = [] {
        return std::pair{column_of("SELECT country_code || '/' || region_id FROM geonames_poi ORDER BY 1"),
                         column_of("SELECT country_code || '/' || region_id FROM geonames_downloads ORDER BY 1")};
    };
    const auto fill = [&] {
        cache.conn().exec("DELETE FROM geonames_poi; DELETE FROM geonames_downloads");
        for (const char* region : {"", "north", "south"}) {
            add_download(cache, "FR", "France", region, region, "2025-01-01");
            add_offline_poi(cache, "FR", region);
        }
        add_download(cache, "IT", "Italy", "", "", "2025-01-01");
        add_offline_poi(cache, "IT", "");
    };

    fill();
    cache.delete_geonames_country("fr");  // case matters here
    EXPECT_EQ(state().first.size(), 4u);

    cache.delete_geonames_country("FR");
    EXPECT_EQ(state(), std::pair(std::vector<std::string>{"IT/"}, std::vector<std::string>{"IT/"}));

    fill();
    cache.delete_geonames_country("FR", "");
    EXPECT_EQ(state().first, (std::vector<std::string>{"FR/north", "FR/south", "IT/"}));
    EXPECT_EQ(state().second, (std::vector<std::string>{"FR/north", "FR/south", "IT/"}));

    cache.delete_geonames_country("FR", "north");
    EXPECT_EQ(state().first, (std::vector<std::string>{"FR/south", "IT/"}));
    EXPECT_EQ(state().second, (std::vector<std::string>{"FR/south", "IT/"}));
}

// One instance shared by several threads, as the batch worker and the POI chooser share it.
TEST_F(GeoCacheTest, OneInstanceServesSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                const double lat = 10.0 + t + i * 0.01;
                cache.store(lat, 20.0, "Country", "", "City " + std::to_string(t), "", "");
                EXPECT_TRUE(cache.lookup(lat, 20.0));
                cache.add_custom_poi(lat, 21.0, "POI " + std::to_string(t), 25, true);
                EXPECT_TRUE(cache.lookup_custom_poi(lat, 21.0));
                cache.record_poi("POI");
                (void)cache.lookup_geonames(lat, 20.0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(stored_rows(), 200u);
    EXPECT_EQ(cache.list_custom_pois().size(), 200u);
    EXPECT_THAT(cache.get_stats_pois(), ElementsAre(ortelo::NameCount{"POI", 200}));
}
