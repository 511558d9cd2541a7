/*
 * Checks the function that turns an asked thumbnail width into the served one, with a table of
 * pairs and a walk over the rungs themselves.
 */
#include "vistaro/server/thumb_ladder.hpp"

#include <gtest/gtest.h>

namespace {

struct RungCase {
    int asked;
    int served;
};

class ThumbRung : public ::testing::TestWithParam<RungCase> {};

TEST_P(ThumbRung, ServesTheSmallestRungOfAtLeastThreeQuartersOfTheAskedWidth)
{
    EXPECT_EQ(vistaro::thumb_rung(GetParam().asked), GetParam().served);
}

// Three quarters of 400 is 300, so rung 300 still serves; 401 needs 300.75 and moves up to 600.
// Above 1600 no rung is wide enough and the width comes back unchanged, as do 0 and -5.
INSTANTIATE_TEST_SUITE_P(Widths, ThumbRung,
                         ::testing::Values(RungCase{1, 300}, RungCase{80, 300}, RungCase{400, 300},
                                           RungCase{401, 600}, RungCase{580, 600}, RungCase{650, 600},
                                           RungCase{800, 600}, RungCase{801, 1200}, RungCase{1200, 1200},
                                           RungCase{1600, 1200}, RungCase{1601, 1601}, RungCase{4000, 4000},
                                           RungCase{0, 0}, RungCase{-5, -5}));

TEST(ThumbRungTable, EveryRungServesItself)
{
    for (const int rung : vistaro::THUMB_RUNGS)
        EXPECT_EQ(vistaro::thumb_rung(rung), rung);
    static_assert(vistaro::thumb_rung(600) == 600);
}

} // namespace
