#include "ortelo/core/haversine.hpp"

#include <gtest/gtest.h>

TEST(Haversine, MatchesKnownDistances)
{
    struct Case {
        double lat1, lon1, lat2, lon2, metres;
    };
    const Case cases[] = {
        {48.8566, 2.3522, 48.8566, 2.3522, 0.0},              // a point against itself
        {0.0, 0.0, 0.0, 1.0, 111194.92664455874},             // one degree along the equator
        {0.0, 0.0, 1.0, 0.0, 111194.92664455874},             // one degree along a meridian
        {0.0, 0.0, 0.0, 180.0, 20015086.79602057},            // antipodes
        {60.0, 10.0, 60.0, 11.0, 55596.934071140866},          // a degree of longitude at 60 N is half as long
        {-33.8688, 151.2093, -33.8688, 151.2093 + 1e-9, 0.0}, // sub-millimetre
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ortelo::haversine(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, 1e-3)
            << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2;
        EXPECT_DOUBLE_EQ(ortelo::haversine(c.lat1, c.lon1, c.lat2, c.lon2),
                         ortelo::haversine(c.lat2, c.lon2, c.lat1, c.lon1));
    }
}
