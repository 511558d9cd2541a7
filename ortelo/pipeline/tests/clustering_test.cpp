#include "ortelo/pipeline/clustering.hpp"

#include "ortelo/core/haversine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace ortelo {
namespace {

using ::testing::ElementsAre;

constexpr double METRES_PER_DEGREE_LAT = 111194.92664455874;  // haversine's degree along a meridian

// Returns a photo `metres` north of (lat, lon).
PhotoEntry north_of(const std::string& path, double lat, double lon, double metres)
{
    return {path, lat + metres / METRES_PER_DEGREE_LAT, lon};
}

// Returns the member paths of each cluster.
std::vector<std::vector<std::string>> member_paths(const std::vector<Cluster>& clusters)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& cluster : clusters) {
        std::vector<std::string> paths;
        for (const auto& image : cluster.images) {
            paths.push_back(image.path);
        }
        out.push_back(paths);
    }
    return out;
}

TEST(ClusterImages, EmptyInputAndSinglePhoto)
{
    EXPECT_TRUE(cluster_images({}, 30).empty());
    const auto clusters = cluster_images({{"a.jpg", 60.1, 24.9}}, 30);
    ASSERT_EQ(clusters.size(), 1U);
    EXPECT_EQ(clusters[0].center, (Position{60.1, 24.9}));
    EXPECT_THAT(clusters[0].images, ElementsAre(PhotoEntry{"a.jpg", 60.1, 24.9}));
}

TEST(ClusterImages, RadiusIsInclusiveAlongAMeridian)
{
    const PhotoEntry first{"a", 45.0, 7.0};
    auto at_radius = north_of("b", 45.0, 7.0, 30.0);
    // Step back to the last latitude whose haversine distance is still at most the radius.
    while (haversine(first.lat, first.lon, at_radius.lat, at_radius.lon) > 30.0) {
        at_radius.lat = std::nextafter(at_radius.lat, 0.0);
    }
    EXPECT_EQ(cluster_images({first, at_radius}, 30).size(), 1U);
    EXPECT_EQ(cluster_images({first, north_of("b", 45.0, 7.0, 31.0)}, 30).size(), 2U);
}

TEST(ClusterImages, SeedOrderDecidesMembersAndCentre)
{
    const auto first = north_of("first", 50.0, 8.0, 0.0);
    const auto middle = north_of("middle", 50.0, 8.0, 25.0);
    const auto last = north_of("last", 50.0, 8.0, 50.0);

    const auto in_order = cluster_images({first, middle, last}, 30);
    EXPECT_THAT(member_paths(in_order), ElementsAre(ElementsAre("first", "middle"), ElementsAre("last")));
    EXPECT_NEAR(haversine(in_order[0].center.first, in_order[0].center.second, first.lat, first.lon), 12.5, 1e-6);

    const auto middle_first = cluster_images({middle, first, last}, 30);
    EXPECT_THAT(member_paths(middle_first), ElementsAre(ElementsAre("middle", "first", "last")));
}

TEST(ClusterImages, MembershipIsMeasuredFromTheSeed)
{
    // b is 25 m from the seed a; c is 40 m from a but within 30 m of the a-b centre.
    const auto a = north_of("a", 10.0, 10.0, 0.0);
    const auto b = north_of("b", 10.0, 10.0, 25.0);
    const auto c = north_of("c", 10.0, 10.0, 40.0);
    EXPECT_THAT(member_paths(cluster_images({a, b, c}, 30)), ElementsAre(ElementsAre("a", "b"), ElementsAre("c")));
}

TEST(ClusterImages, LongitudesDoNotWrapAtTheAntimeridian)
{
    const double half = 5.0 / 111194.92664455874;  // about 5 m of longitude at the equator
    EXPECT_EQ(cluster_images({{"east", 0.0, 180.0 - half}, {"west", 0.0, -180.0 + half}}, 30).size(), 2U);
}

TEST(ClusterImages, FindsEastAndWestNeighboursAtAnyLatitude)
{
    struct Case {
        double lat;
        double metres_east;
    };
    for (const Case c : {Case{60.0, 25.0}, Case{75.0, 29.0}, Case{-80.0, 29.5}, Case{89.9999, 29.0}}) {
        const double lon_step = c.metres_east / (METRES_PER_DEGREE_LAT * std::cos(c.lat * M_PI / 180.0));
        const PhotoEntry seed{"seed", c.lat, 20.0};
        const PhotoEntry east{"east", c.lat, 20.0 + lon_step};
        const PhotoEntry west{"west", c.lat, 20.0 - lon_step};
        ASSERT_LE(haversine(seed.lat, seed.lon, east.lat, east.lon), 30.0);
        EXPECT_THAT(member_paths(cluster_images({seed, east, west}, 30)),
                    ElementsAre(ElementsAre("seed", "west", "east")))
            << "latitude " << c.lat;
    }
}

TEST(ClusterImages, MatchesAComparisonWithEveryPhoto)
{
    std::mt19937 random{7};
    for (const double base_lat : {0.0, 45.0, 70.0, 85.0, -88.0}) {
        std::uniform_real_distribution<double> dlat{-0.002, 0.002};
        std::uniform_real_distribution<double> dlon{-0.01, 0.01};
        std::vector<PhotoEntry> photos;
        for (int i = 0; i < 300; ++i) {
            photos.push_back({std::to_string(i), base_lat + dlat(random), 30.0 + dlon(random)});
        }
        // Greedy grouping by comparing each seed with every photo.
        std::vector<std::set<std::string>> expected;
        std::vector<bool> assigned(photos.size(), false);
        for (std::size_t s = 0; s < photos.size(); ++s) {
            if (assigned[s]) {
                continue;
            }
            assigned[s] = true;
            std::set<std::string> members{photos[s].path};
            for (std::size_t o = 0; o < photos.size(); ++o) {
                if (!assigned[o] && haversine(photos[s].lat, photos[s].lon, photos[o].lat, photos[o].lon) <= 80.0) {
                    assigned[o] = true;
                    members.insert(photos[o].path);
                }
            }
            expected.push_back(members);
        }
        std::vector<std::set<std::string>> actual;
        for (const auto& paths : member_paths(cluster_images(photos, 80.0))) {
            actual.emplace_back(paths.begin(), paths.end());
        }
        EXPECT_EQ(actual, expected) << "latitude " << base_lat;
    }
}

TEST(ClusterImages, RadiusOfZeroOrLessNeedsNoGrid)
{
    const std::vector<PhotoEntry> photos{{"a", 1.0, 2.0}, {"b", 1.0, 2.0}, {"c", 1.00001, 2.0}};
    EXPECT_THAT(member_paths(cluster_images(photos, 0.0)), ElementsAre(ElementsAre("a", "b"), ElementsAre("c")));
    EXPECT_THAT(member_paths(cluster_images(photos, -5.0)),
                ElementsAre(ElementsAre("a"), ElementsAre("b"), ElementsAre("c")));
    EXPECT_EQ(cluster_images(photos, std::nan("")).size(), 3U);
}

TEST(ClusterImages, IdenticalEntriesAreTwoMembers)
{
    const auto clusters = cluster_images({{"a", 1.0, 2.0}, {"a", 1.0, 2.0}}, 30);
    ASSERT_EQ(clusters.size(), 1U);
    EXPECT_EQ(clusters[0].images.size(), 2U);
}

} // namespace
} // namespace ortelo
