#include "ortelo/core/haversine.hpp"
#include "ortelo/location/geo_box.hpp"
#include "ortelo/location/iso_local_time.hpp"
#include "ortelo/location/place_grid.hpp"
#include "geo_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace std::chrono;
using ortelo::degree_box;
using ortelo::longitude_half_width;

TEST(DegreeBox, WidensLongitudeWithLatitudeAndReachesEveryLongitudeAtThePoles)
{
    const double half = 250.0 / ortelo::METRES_PER_DEGREE;
    EXPECT_DOUBLE_EQ(longitude_half_width(0.0, half), half);
    EXPECT_NEAR(longitude_half_width(60.0, half), 2.0 * half, 1e-9);
    EXPECT_NEAR(longitude_half_width(-60.0, half), 2.0 * half, 1e-9);
    EXPECT_EQ(longitude_half_width(89.9999, half), 360.0);
    EXPECT_EQ(longitude_half_width(45.0, 50.0), 360.0);  // the circle holds the pole
    EXPECT_EQ(longitude_half_width(10.0, 0.0), 0.0);
}

TEST(DegreeBox, EdgesAreInside)
{
    const auto box = degree_box(10.0, 20.0, 0.5);
    EXPECT_TRUE(box.contains(10.5, 20.0));
    EXPECT_TRUE(box.contains(9.5, 20.0));
    EXPECT_FALSE(box.contains(10.5000001, 20.0));
    const auto equator = degree_box(0.0, 20.0, 0.5);
    EXPECT_TRUE(equator.contains(0.0, 20.5));
    EXPECT_TRUE(equator.contains(0.5, 19.5));
    EXPECT_FALSE(equator.contains(0.0, 20.5000001));
}

// Every point within the radius lies in the box, at any latitude and bearing.
TEST(DegreeBox, HoldsEveryPointWithinTheRadius)
{
    std::mt19937_64 random{7};
    std::uniform_real_distribution<double> bearing{0.0, 2.0 * std::numbers::pi};
    for (const double lat : {0.0, 35.0, 60.0, -60.0, 80.0, 89.0}) {
        for (const double radius : {25.0, 250.0, 20000.0, 500000.0}) {
            const auto box = degree_box(lat, 10.0, radius / ortelo::METRES_PER_DEGREE);
            for (int i = 0; i < 500; ++i) {
                // Destination point at `radius` along a random bearing (spherical formula).
                const double phi1 = lat * std::numbers::pi / 180.0;
                const double delta = radius / geo_test::EARTH_RADIUS_M;
                const double theta = bearing(random);
                const double phi2 =
                    std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta));
                const double dlambda = std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                                  std::cos(delta) - std::sin(phi1) * std::sin(phi2));
                const double plat = phi2 * 180.0 / std::numbers::pi;
                const double plon = 10.0 + dlambda * 180.0 / std::numbers::pi;
                ASSERT_LE(ortelo::haversine(lat, 10.0, plat, plon), radius * (1 + 1e-6));
                EXPECT_TRUE(box.contains(plat, plon)) << lat << " " << radius << " " << plat << "," << plon;
            }
        }
    }
}

// The grid answers exactly what a walk over every place in stored order answers.
TEST(PlaceGrid, FindsTheSameFirstPlaceAsAWalkInStoredOrder)
{
    std::mt19937_64 random{11};
    std::uniform_real_distribution<double> lat_of{59.9, 60.1};
    std::uniform_real_distribution<double> lon_of{9.9, 10.3};
    ortelo::PlaceGrid grid;
    std::vector<ortelo::CachedPlace> places;
    for (int i = 0; i < 3000; ++i) {
        ortelo::CachedPlace place{lat_of(random), lon_of(random), std::to_string(i), {}, {}, {}, {}};
        places.push_back(place);
        grid.append(place);
    }
    for (int i = 0; i < 2000; ++i) {
        const double lat = lat_of(random);
        const double lon = lon_of(random);
        for (const double radius : {100.0, 1500.0}) {
            const double half = radius / ortelo::METRES_PER_DEGREE;
            const auto box = degree_box(lat, lon, half);
            const ortelo::CachedPlace* expected = nullptr;
            for (const auto& place : places) {
                if (box.contains(place.lat, place.lon) && ortelo::haversine(lat, lon, place.lat, place.lon) <= radius) {
                    expected = &place;
                    break;
                }
            }
            const ortelo::CachedPlace* found = grid.first_match(lat, lon, half, radius);
            ASSERT_EQ(found == nullptr, expected == nullptr);
            if (found != nullptr) {
                EXPECT_EQ(found->country, expected->country);
            }
        }
    }
}

TEST(IsoLocalTime, ReadsDatesAndDateTimesWithoutOffset)
{
    const auto at = [](int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, long us = 0) {
        return ortelo::LocalTime{local_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss} +
               microseconds{us};
    };
    struct Case {
        const char* text;
        std::optional<ortelo::LocalTime> expected;
    };
    const Case cases[] = {
        {"2025-03-14T09:26:53.125000", at(2025, 3, 14, 9, 26, 53, 125000)},
        {"2025-03-14T09:26:53", at(2025, 3, 14, 9, 26, 53)},
        {"2025-03-14 09:26", at(2025, 3, 14, 9, 26)},
        {"2025-03-14T09", at(2025, 3, 14, 9)},
        {"2025-03-14T09:26:53.5", at(2025, 3, 14, 9, 26, 53, 500000)},
        {"2025-03-14", at(2025, 3, 14)},
        {"20250314", at(2025, 3, 14)},
        {"2025-03-14T09:26:53+01:00", std::nullopt},
        {"2025-03-14T09:26:53Z", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"2025-03-14T25:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ortelo::parse_iso_local_time(c.text), c.expected) << c.text;
    }
}
