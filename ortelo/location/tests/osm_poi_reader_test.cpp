#include "ortelo/location/osm_poi_reader.hpp"

#include "ortelo/location/tests/osm_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <osmium/osm/location.hpp>

#include <fstream>

namespace ortelo {
namespace {

using osm_test::poi_node;
using osm_test::Tags;
using osm_test::TestExtract;
using osm_test::TestNode;
using osm_test::TestRelation;
using osm_test::TestWay;

// Writes the extract to a file in a fresh folder and reads its POIs.
class PoiReaderTest : public ::testing::Test {
protected:
    // Returns the POIs of the extract.
    ExtractPois read(const TestExtract& extract, const ParseReport& report = {})
    {
        osm_test::write_pbf(extract, file());
        return read_extract_pois(file(), report);
    }
    // Returns the path the extract is written to.
    [[nodiscard]] std::filesystem::path file() const { return folder_.path() / "extract.osm.pbf"; }

    testing_kit::TempFolder folder_;
};

// Returns the name, class and value of each row.
std::vector<std::string> summary(const ExtractPois& pois)
{
    std::vector<std::string> lines;
    for (const OfflinePoiRow& row : pois.rows) {
        lines.push_back(row.name + "|" + row.feature_class + "=" + row.feature_code + "|" + row.state + "|" + row.city);
    }
    return lines;
}

TEST_F(PoiReaderTest, KeepsNamedObjectsWithAPoiKeyAndDropsTheRest)
{
    TestExtract extract;
    extract.nodes = {
        TestNode{1, 48.1, 11.5, {{"name", ""}, {"amenity", "cafe"}}},                   // empty name
        TestNode{2, 48.1, 11.5, {{"name", "Café Zentral"}, {"amenity", "cafe"}}},        // a POI, no address
        TestNode{3, 0.0, 0.0, {{"name", "Null Island"}, {"amenity", "bar"}}},           // exactly (0, 0)
        TestNode{4, 0.0, 0.0001, {{"name", "Near Null"}, {"amenity", "bar"}}},          // beside (0, 0)
        TestNode{5, 90.0, 0.0, {{"name", "Pole"}, {"man_made", "mast"}}},               // the bound itself
        TestNode{6, 48.2, 11.6, {{"name", "Just a name"}}},                             // no POI key
        TestNode{7, 48.2, 11.6, {{"name", "Empty value"}, {"shop", ""}}},               // POI key without value
        TestNode{8, 48.2, 11.6, {{"name", "Bank"}, {"building", "yes"}}},               // building is not a POI key
        TestNode{9, 48.3, 11.7, {{"name", " Spaced "}, {"tourism", "museum"}, {"addr:city", ""},
                                 {"addr:town", "Dachau"}, {"addr:province", "Oberbayern"}}},
        TestNode{10, 48.3, 11.7, {{"name", "Addressed"}, {"shop", "bakery"}, {"addr:state", "Bayern"},
                                  {"addr:province", "ignored"}, {"addr:city", "München"}, {"addr:town", "x"}}},
        TestNode{11, 48.3, 11.7, {{"name", "Fallbacks"}, {"craft", "brewery"}, {"is_in:state", "Bayern"},
                                  {"addr:village", "Au"}, {"is_in:city", "ignored"}}},
        TestNode{12, 48.3, 11.7, {{"amenity", "bench"}}},                               // no name at all
        TestNode{13, 48.3, 11.7, {}},                                                   // untagged
        TestNode{14, 48.3, 11.7, {{"name:en", "Other name"}, {"amenity", "pub"}}},      // only other name tags
    };
    const ExtractPois pois = read(extract);
    EXPECT_THAT(summary(pois), ::testing::ElementsAre("Café Zentral|amenity=cafe||", "Near Null|amenity=bar||",
                                                      "Pole|man_made=mast||",
                                                      " Spaced |tourism=museum|Oberbayern|Dachau",
                                                      "Addressed|shop=bakery|Bayern|München",
                                                      "Fallbacks|craft=brewery|Bayern|Au"));
    EXPECT_DOUBLE_EQ(pois.rows[1].lat, 0.0);
    EXPECT_DOUBLE_EQ(pois.rows[1].lon, 0.0001);
    EXPECT_DOUBLE_EQ(pois.rows[2].lat, 90.0);
    EXPECT_EQ(pois.nodes_seen, 14U);
    EXPECT_EQ(pois.ways_seen, 0U);
}

TEST_F(PoiReaderTest, EveryPoiKeyMakesAPoi)
{
    const std::vector<std::string> keys = {"aeroway", "amenity", "club",   "craft",   "healthcare",
                                           "historic", "leisure", "man_made", "natural", "office",
                                           "place",   "railway", "shop",   "sport",   "tourism"};
    TestExtract extract;
    std::int64_t id = 1;
    for (const std::string& key : keys) {
        extract.nodes.push_back(poi_node(id++, 10.0, 10.0, "n-" + key, key, "v"));
    }
    const ExtractPois pois = read(extract);
    ASSERT_EQ(pois.rows.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(pois.rows[i].feature_class, keys[i]);
        EXPECT_EQ(pois.rows[i].feature_code, "v");
    }
}

TEST_F(PoiReaderTest, WaysSitAtTheMeanOfTheirNodeReferences)
{
    TestExtract extract;
    extract.nodes = {TestNode{1, 10, 20}, TestNode{2, 10, 22}, TestNode{3, 12, 22}, TestNode{4, 12, 20},
                     TestNode{5, 30, 30}, TestNode{6, 30, 31}};
    extract.ways = {
        TestWay{100, {1, 2, 3, 4, 1}, {{"name", "Square"}, {"amenity", "school"}}},        // closed: 5 references
        TestWay{101, {1, 2, 3, 4, 1}, {{"name", "Just a building"}, {"building", "yes"}}}, // no POI key
        TestWay{102, {900, 901}, {{"name", "Outside"}, {"leisure", "park"}}},              // nodes not in the file
        TestWay{103, {5, 900, 6}, {{"name", "Half inside"}, {"tourism", "attraction"}}},   // the missing one is left out
        TestWay{104, {5, 6}, {{"name", "Unnamed value"}, {"shop", ""}}},                   // key without value
        TestWay{105, {5, 6}, {{"highway", "residential"}}},
    };
    extract.relations = {TestRelation{200, {100}, {{"name", "Park relation"}, {"leisure", "park"}, {"type", "multipolygon"}}}};
    const ExtractPois pois = read(extract);
    ASSERT_THAT(summary(pois), ::testing::ElementsAre("Square|amenity=school||", "Half inside|tourism=attraction||"));
    EXPECT_NEAR(pois.rows[0].lat, 10.8, 1e-9);
    EXPECT_NEAR(pois.rows[0].lon, 20.8, 1e-9);
    EXPECT_NEAR(pois.rows[1].lat, 30.0, 1e-9);
    EXPECT_NEAR(pois.rows[1].lon, 30.5, 1e-9);
    EXPECT_EQ(pois.ways_seen, 6U);
    // only the POI ways' nodes (1-6 and the missing 900 and 901) are kept, not those of the others
    EXPECT_EQ(pois.kept_locations, 8U);
}

TEST_F(PoiReaderTest, NodesComeBeforeWaysAndAPlaceCanBeBoth)
{
    TestExtract extract;
    extract.nodes = {poi_node(1, 1, 1, "Town hall"), TestNode{2, 1, 2}, poi_node(3, 2, 2, "Second node")};
    extract.ways = {TestWay{10, {1, 2}, {{"name", "Town hall"}, {"amenity", "townhall"}}}};
    const ExtractPois pois = read(extract);
    EXPECT_THAT(summary(pois), ::testing::ElementsAre("Town hall|amenity=cafe||", "Second node|amenity=cafe||",
                                                      "Town hall|amenity=townhall||"));
}

TEST_F(PoiReaderTest, ANamedNodeWithoutLocationFailsTheRead)
{
    TestExtract extract;
    TestNode broken = poi_node(1, 0, 0, "Nowhere");
    broken.located = false;
    extract.nodes = {poi_node(2, 1, 1, "Fine"), broken};
    osm_test::write_pbf(extract, file());
    EXPECT_THROW((void)read_extract_pois(file()), osmium::invalid_location);
}

TEST_F(PoiReaderTest, AFileThatIsNoPbfFails)
{
    std::ofstream{file(), std::ios::binary} << "this is not an OpenStreetMap extract, just text that goes on a while";
    EXPECT_ANY_THROW((void)read_extract_pois(file()));
    std::filesystem::remove(file());
    EXPECT_ANY_THROW((void)read_extract_pois(file()));
}

TEST_F(PoiReaderTest, ReportsEveryHalfMillionElements)
{
    TestExtract extract;
    for (std::int64_t id = 1; id <= 1'000'001; ++id) {
        extract.nodes.push_back(TestNode{id, 1.0, 1.0});
    }
    extract.nodes[10] = poi_node(11, 5, 5, "One");
    std::vector<std::pair<std::uint64_t, std::size_t>> reports;
    const ExtractPois pois = read(extract, [&](std::uint64_t seen, std::size_t found) { reports.emplace_back(seen, found); });
    EXPECT_EQ(pois.nodes_seen, 1'000'001U);
    EXPECT_THAT(reports, ::testing::ElementsAre(std::pair<std::uint64_t, std::size_t>{500'000, 1},
                                                std::pair<std::uint64_t, std::size_t>{1'000'000, 1}));
}

} // namespace
} // namespace ortelo
