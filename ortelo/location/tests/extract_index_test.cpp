#include "ortelo/location/osm_data_manager.hpp"

#include "ortelo/location/tests/osm_test_support.hpp"
#include "testing/fake_extract_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace ortelo {
namespace {

using nlohmann::json;
using testing_kit::FakeResponse;

using testing_kit::extract_feature;
using testing_kit::polygon_geometry;
using testing_kit::square_ring;

// Serves an index with outlines for Germany and its regions, and one without outlines.
class ExtractIndexTest : public osm_test::OsmServiceTest {
protected:
    ExtractIndexTest()
    {
        const json features = json::array({
            extract_feature("europe", "", "Europe", url("/europe-latest.osm.pbf"), polygon_geometry({square_ring(-30, 30, 40, 72)})),
            extract_feature("germany", "europe", "Germany", url("/germany-latest.osm.pbf"), polygon_geometry({square_ring(5, 47, 15, 55)}),
                    json::array({"DE"})),
            // a grandchild before its parent: never chosen itself
            extract_feature("oberbayern", "bayern", "Oberbayern", url("/oberbayern.osm.pbf"), polygon_geometry({square_ring(12, 47, 13, 48)})),
            extract_feature("no-file", "germany", "Without file", "", polygon_geometry({square_ring(10, 48, 12, 50)})),
            extract_feature("bayern", "germany", "Bayern", url("/bayern.osm.pbf"), polygon_geometry({square_ring(9, 47, 13.5, 50.5)})),
            extract_feature("franken", "germany", "Franken", url("/franken.osm.pbf"), polygon_geometry({square_ring(9, 47, 13.5, 50.5)})),
            extract_feature("nowhere", "germany", "No outline", url("/nowhere.osm.pbf")),
            extract_feature("point", "germany", "A point", url("/point.osm.pbf"),
                    json{{"type", "Point"}, {"coordinates", {7, 54}}}),
            // a polygon's holes are not consulted
            extract_feature("westfalen", "germany", "Westfalen", url("/westfalen.osm.pbf"),
                    polygon_geometry({square_ring(6, 50, 8, 52), square_ring(6.5, 50.5, 7.5, 51.5)})),
            // a multipolygon's are: the first polygon has a hole, the second fills part of it
            extract_feature("berlin", "germany", "Berlin", url("/berlin.osm.pbf"),
                    json{{"type", "MultiPolygon"},
                         {"coordinates", json::array({json::array({square_ring(13, 52, 14, 53), square_ring(13.2, 52.2, 13.8, 52.8)}),
                                                      json::array({square_ring(13.4, 52.4, 13.6, 52.6)})})}}),
            extract_feature("france", "europe", "France", url("/france-latest.osm.pbf"), polygon_geometry({square_ring(-5, 42, 8, 51)}),
                    json::array({"FR"})),
        });
        geo_index_ = json{{"type", "FeatureCollection"}, {"features", features}};
        const json nogeom_features = json::array({
            extract_feature("germany", "europe", "Germany", url("/germany-latest.osm.pbf"), nullptr, json::array({"DE"})),
            extract_feature("dach", "europe", "DACH", url("/dach.osm.pbf"), nullptr, json::array({"DE", "AT", "CH"})),
            extract_feature("bayern", "germany", "Bayern", url("/bayern.osm.pbf")),
            extract_feature("andorra", "europe", "andorra", url("/andorra.osm.pbf"), nullptr, json::array({"AD"})),
            extract_feature("kosovo", "europe", "Kosovo", url("/kosovo.osm.pbf"), nullptr, json::array({"XKX"})),
            extract_feature("unnamed", "europe", "", url("/unnamed.osm.pbf"), nullptr, json::array({"UN"})),
            extract_feature("italy", "europe", "Italy", "", nullptr, json::array({"IT"})),
            extract_feature("georgia", "asia", "Georgia", url("/georgia.osm.pbf"), nullptr, json::array({"GE"})),
            extract_feature("us-georgia", "us", "Georgia", url("/us/georgia.osm.pbf"), nullptr, json::array({"US"})),
        });
        nogeom_index_ = json{{"type", "FeatureCollection"}, {"features", nogeom_features}};
    }

    // Serves both indexes.
    void serve_indexes()
    {
        service_.on("GET", "/index-v1.json", FakeResponse::text(geo_index_.dump()));
        service_.on("GET", "/index-v1-nogeom.json", FakeResponse::text(nogeom_index_.dump()));
    }

    json geo_index_;
    json nogeom_index_;
};

TEST(PointInPolygon, DecidesByTheCrossingRule)
{
    const json ring = square_ring(0, 0, 10, 10);
    const json open_ring = json::array({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case {
        double x;
        double y;
        bool inside;
    };
    for (const Case c : {Case{5, 5, true}, Case{0, 5, true}, Case{10, 5, false}, Case{-1, 5, false}, Case{11, 5, false},
                         Case{5, 11, false}, Case{5, -0.5, false}, Case{9.999, 9.999, true}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(OSMDataManager::_point_in_polygon(c.x, c.y, ring), c.inside);
        EXPECT_EQ(OSMDataManager::_point_in_polygon(c.x, c.y, open_ring), c.inside);
    }
    EXPECT_FALSE(OSMDataManager::_point_in_polygon(0, 0, json::array()));
    EXPECT_FALSE(OSMDataManager::_point_in_polygon(0, 0, json::array({{0, 0}})));
    // a triangle, to catch a wrong order of the interpolation
    const json triangle = json::array({{0, 0}, {10, 0}, {0, 10}});
    EXPECT_TRUE(OSMDataManager::_point_in_polygon(4.9, 5, triangle));
    EXPECT_FALSE(OSMDataManager::_point_in_polygon(5.1, 5, triangle));
}

TEST(PointInPolygon, RefusesMalformedRings)
{
    EXPECT_THROW((void)OSMDataManager::_point_in_polygon(1, 1, json::array({{0, 0}, {1}, {2, 2}})), std::invalid_argument);
    EXPECT_THROW((void)OSMDataManager::_point_in_polygon(1, 1, json::array({{0, 0, 0}, {1, 1}})), std::invalid_argument);
    EXPECT_THROW((void)OSMDataManager::_point_in_polygon(1, 1, json::array({{0, "0"}, {1, 1}})), std::invalid_argument);
    EXPECT_THROW((void)OSMDataManager::_point_in_polygon(1, 1, json::object()), std::invalid_argument);
    EXPECT_THROW((void)OSMDataManager::_point_in_multipolygon(1, 1, json::array({json::array()})), std::invalid_argument);
}

TEST(PointInPolygon, MultiPolygonHolesAreHolesUnlessAnotherPolygonCovers)
{
    const json with_hole = json::array({square_ring(0, 0, 10, 10), square_ring(2, 2, 8, 8)});
    const json island = json::array({square_ring(4, 4, 6, 6)});
    EXPECT_TRUE(OSMDataManager::_point_in_multipolygon(5, 5, json::array({with_hole, island})));
    EXPECT_FALSE(OSMDataManager::_point_in_multipolygon(3, 3, json::array({with_hole, island})));
    EXPECT_TRUE(OSMDataManager::_point_in_multipolygon(1, 1, json::array({with_hole, island})));
    EXPECT_FALSE(OSMDataManager::_point_in_multipolygon(20, 20, json::array({with_hole, island})));
    EXPECT_FALSE(OSMDataManager::_point_in_multipolygon(5, 5, json::array()));
}

TEST_F(ExtractIndexTest, ChoosesTheFirstContainingChildWithAFile)
{
    serve_indexes();
    struct Case {
        double lat;
        double lon;
        DownloadChoice expected;
    };
    const std::vector<Case> cases = {
        {48.5, 11.0, {"bayern", "Bayern", url("/bayern.osm.pbf"), true}},     // "no-file" passed over, "franken" later
        {47.5, 12.5, {"bayern", "Bayern", url("/bayern.osm.pbf"), true}},     // inside the grandchild
        {52.5, 13.5, {"berlin", "Berlin", url("/berlin.osm.pbf"), true}},     // the second polygon fills the hole
        {51.0, 7.0, {"westfalen", "Westfalen", url("/westfalen.osm.pbf"), true}},  // a Polygon's hole is ignored
        {52.3, 13.3, {"", "Deutschland", url("/germany-latest.osm.pbf"), false}},  // in the hole only
        {54.0, 7.0, {"", "Deutschland", url("/germany-latest.osm.pbf"), false}},   // outside every child
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon);
        EXPECT_EQ(manager_.find_best_download(c.lat, c.lon, "DE", "Deutschland"), c.expected);
    }
    EXPECT_EQ(service_.requests("/index-v1.json").size(), 1U);
    EXPECT_TRUE(service_.requests("/index-v1-nogeom.json").empty());
    EXPECT_EQ(log_count("Sub-region found: Bayern (bayern) for Deutschland"), 2);
    EXPECT_EQ(log_count("No sub-region, using full country: Deutschland"), 2);
}

TEST_F(ExtractIndexTest, TakesTheCountryNameFromTheIndexWhenNoneIsGiven)
{
    serve_indexes();
    std::vector<std::string> lines;
    const auto choice = manager_.find_best_download(54.0, 7.0, "DE", "", [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(choice, (DownloadChoice{"", "Germany", url("/germany-latest.osm.pbf"), false}));
    EXPECT_THAT(lines, ::testing::ElementsAre("Finding best download region for ..."));
    EXPECT_EQ(log_count("No sub-region, using full country: Germany"), 1);

    EXPECT_EQ(manager_.find_best_download(54.0, 7.0, "CH", "Schweiz"), (DownloadChoice{"", "Schweiz", "", false}));
    EXPECT_EQ(manager_.find_best_download(54.0, 7.0, "de", "x"), (DownloadChoice{"", "x", "", false}));
}

TEST_F(ExtractIndexTest, FallsBackToTheCountryListWithoutOutlines)
{
    service_.on("GET", "/index-v1-nogeom.json", FakeResponse::text(nogeom_index_.dump()));
    // DACH sorts before Germany, so its entry is the first for DE
    EXPECT_EQ(manager_.find_best_download(48.5, 11.0, "DE", "Deutschland"),
              (DownloadChoice{"", "DACH", url("/dach.osm.pbf"), false}));
    EXPECT_EQ(log_count("Geofabrik geo-index fetch failed: "), 1);
}

TEST_F(ExtractIndexTest, WithoutAnyIndexTheCallersNameComesBack)
{
    EXPECT_EQ(manager_.find_best_download(48.5, 11.0, "DE", "Deutschland"), (DownloadChoice{"", "Deutschland", "", false}));
    EXPECT_EQ(log_count("Geofabrik geo-index fetch failed: "), 1);
    EXPECT_EQ(log_count("Geofabrik index fetch failed: "), 1);
}

TEST_F(ExtractIndexTest, MalformedIndexContentRaises)
{
    const std::vector<json> broken_features = {
        json{{"type", "Feature"}},                                                              // no properties
        extract_feature("r", "germany", "R", url("/r.osm.pbf"), json{{"coordinates", json::array()}}),  // geometry without type
        extract_feature("r", "germany", "R", url("/r.osm.pbf"), json{{"type", "Polygon"}, {"coordinates", json::array()}}),
        extract_feature("r", "germany", "R", url("/r.osm.pbf"), polygon_geometry({json::array({{1, 2, 3}})})),
    };
    for (const json& broken : broken_features) {
        SCOPED_TRACE(broken.dump());
        json index = geo_index_;
        index["features"].push_back(broken);
        service_.on("GET", "/index-v1.json", FakeResponse::text(index.dump()));
        OSMDataManager manager{cache_, service_.base_url()};
        EXPECT_ANY_THROW((void)manager.find_best_download(54.0, 7.0, "DE", "Deutschland"));
    }
}

TEST_F(ExtractIndexTest, GeoIndexIsFetchedOnceAndRetriedAfterAFailure)
{
    service_.on_sequence("GET", "/index-v1.json",
                         {FakeResponse::status_only(503), FakeResponse::text("{not json"), FakeResponse::text(geo_index_.dump())});
    EXPECT_FALSE(manager_._ensure_geo_index());
    EXPECT_FALSE(manager_._index_cache().has_value());
    EXPECT_FALSE(manager_._ensure_geo_index());
    EXPECT_TRUE(manager_._ensure_geo_index());
    EXPECT_TRUE(manager_._ensure_geo_index());
    EXPECT_EQ(service_.requests("/index-v1.json").size(), 3U);
    ASSERT_TRUE(manager_._index_cache().has_value());
    EXPECT_EQ((*manager_._index_cache())["features"].size(), geo_index_["features"].size());
    EXPECT_EQ(log_count("Geofabrik geo-index fetch failed: "), 2);
}

TEST_F(ExtractIndexTest, CountryListHasOneEntryPerTwoLetterCodeSortedByName)
{
    serve_indexes();
    std::vector<std::string> lines;
    const auto countries = manager_.get_country_list([&](const std::string& line) { lines.push_back(line); });
    EXPECT_THAT(countries, ::testing::ElementsAre(CountryExtract{"DE", "DACH", url("/dach.osm.pbf")},
                                                  CountryExtract{"AT", "DACH", url("/dach.osm.pbf")},
                                                  CountryExtract{"CH", "DACH", url("/dach.osm.pbf")},
                                                  CountryExtract{"GE", "Georgia", url("/georgia.osm.pbf")},
                                                  CountryExtract{"US", "Georgia", url("/us/georgia.osm.pbf")},
                                                  CountryExtract{"DE", "Germany", url("/germany-latest.osm.pbf")},
                                                  CountryExtract{"AD", "andorra", url("/andorra.osm.pbf")}));
    EXPECT_EQ(manager_.get_country_list([&](const std::string& line) { lines.push_back(line); }), countries);
    EXPECT_THAT(lines, ::testing::ElementsAre("Fetching country list from Geofabrik...", "Fetching country list from Geofabrik..."));
    EXPECT_EQ(service_.requests("/index-v1-nogeom.json").size(), 1U);
}

TEST_F(ExtractIndexTest, CountryListIsRetriedAfterAFailedFetch)
{
    service_.on_sequence("GET", "/index-v1-nogeom.json",
                         {FakeResponse::status_only(500), FakeResponse::text(nogeom_index_.dump())});
    EXPECT_TRUE(manager_.get_country_list().empty());
    EXPECT_EQ(log_count("Geofabrik index fetch failed: "), 1);
    EXPECT_EQ(manager_.get_country_list().size(), 7U);
    EXPECT_EQ(service_.requests("/index-v1-nogeom.json").size(), 2U);
}

TEST_F(ExtractIndexTest, FileSizeComesFromTheFinalContentLength)
{
    service_.on("GET", "/missing.osm.pbf", FakeResponse::status_only(404, "gone"));
    FakeResponse chunked = FakeResponse::text("abc", "application/octet-stream");
    chunked.chunked = true;
    service_.on("GET", "/chunked.osm.pbf", chunked);
    service_.on("GET", "/empty.osm.pbf", FakeResponse::text("", "application/octet-stream"));
    service_.on("GET", "/file.osm.pbf", FakeResponse::text(std::string(1234, 'x'), "application/octet-stream"));
    FakeResponse moved = FakeResponse::status_only(302);
    moved.headers = {{"Location", url("/file.osm.pbf")}};
    service_.on("GET", "/moved.osm.pbf", moved);

    EXPECT_EQ(manager_.get_file_size(url("/missing.osm.pbf")), std::nullopt);
    EXPECT_EQ(manager_.get_file_size(url("/chunked.osm.pbf")), std::nullopt);
    EXPECT_EQ(manager_.get_file_size(url("/empty.osm.pbf")), 0);
    EXPECT_EQ(manager_.get_file_size(url("/file.osm.pbf")), 1234);
    EXPECT_EQ(manager_.get_file_size(url("/moved.osm.pbf")), 1234);
    EXPECT_EQ(manager_.get_file_size("http://192.0.2.1/plain-http.osm.pbf"), std::nullopt);  // refused, not sent
    EXPECT_EQ(manager_.get_file_size("not an address"), std::nullopt);
    for (const auto& request : service_.requests()) {
        EXPECT_EQ(request.method, "HEAD");
    }
}

TEST_F(ExtractIndexTest, TheAddressComesFromTheEnvironment)
{
    ::unsetenv("ORTELO_EXTRACTS_URL");
    EXPECT_EQ(extracts_base_url(), "https://download.geofabrik.de");
    ::setenv("ORTELO_EXTRACTS_URL", "", 1);
    EXPECT_EQ(extracts_base_url(), "https://download.geofabrik.de");
    ::setenv("ORTELO_EXTRACTS_URL", "https://mirror.example.org/osm/", 1);
    EXPECT_EQ(extracts_base_url(), "https://mirror.example.org/osm");

    serve_indexes();
    ::setenv("ORTELO_EXTRACTS_URL", service_.base_url().c_str(), 1);
    OSMDataManager manager{cache_};
    EXPECT_EQ(manager.INDEX_URL, service_.base_url() + "/index-v1.json");
    EXPECT_EQ(manager.INDEX_URL_NOGEOM, service_.base_url() + "/index-v1-nogeom.json");
    EXPECT_EQ(manager.get_country_list().size(), 7U);
}

} // namespace
} // namespace ortelo
