#include "ortelo/location/decimal_text.hpp"

#include <gtest/gtest.h>

namespace ortelo {
namespace {

TEST(PlainDecimal, WholeNumbersLoseTheFractionOthersAreShortest)
{
    const std::pair<double, const char*> cases[] = {
        {25.0, "25"},          {250.0, "250"},        {48.85837, "48.85837"}, {-122.4194, "-122.4194"},
        {0.00001, "0.00001"},  {0.0, "0"},            {-0.0, "0"},            {60.1, "60.1"},
        {1e16, "10000000000000000"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(plain_decimal(value), text) << value;
    }
}

} // namespace
} // namespace ortelo
