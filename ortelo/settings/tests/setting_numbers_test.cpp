/*
 * Checks how typed settings text becomes a whole or decimal number, and how a stored value becomes
 * field text again.
 */
#include <gtest/gtest.h>

#include "ortelo/settings/setting_numbers.hpp"

namespace {

using ortelo::settings::parse_decimal;
using ortelo::settings::parse_whole;
using ortelo::settings::setting_text;

TEST(SettingNumbers, WholeNumbersTakeOnlySignAndDigitsWithin64Bits)
{
    EXPECT_EQ(parse_whole(" 75 "), 75);
    EXPECT_EQ(parse_whole("-5"), -5);
    EXPECT_EQ(parse_whole("+0"), 0);
    EXPECT_EQ(parse_whole("9223372036854775807"), INT64_MAX);
    // INT64_MAX ends in 807, so the refused value ending in 808 is the first one that no longer
    // fits.
    for (const char* refused : {"", "  ", "12.5", "1e3", "abc", "0x10", "1_000", "+", "-", "9223372036854775808",
                                "99999999999999999999999"}) {
        EXPECT_FALSE(parse_whole(refused)) << refused;
    }
}

TEST(SettingNumbers, DecimalNumbersMustBeFinite)
{
    EXPECT_EQ(parse_decimal("12.5"), 12.5);
    EXPECT_EQ(parse_decimal(" 1e3 "), 1000.0);
    EXPECT_EQ(parse_decimal(".5"), 0.5);
    EXPECT_EQ(parse_decimal("5."), 5.0);
    EXPECT_EQ(parse_decimal("-2.5E-1"), -0.25);
    // "1e999" is well formed but exceeds the range of a double, so it is refused like "inf" rather
    // than turned into infinity.
    for (const char* refused : {"", ".", "e3", "1e", "nan", "inf", "-Infinity", "1e999", "0x1p3", "1_0.5", "abc",
                                "1.2.3"}) {
        EXPECT_FALSE(parse_decimal(refused)) << refused;
    }
}

TEST(SettingNumbers, FieldTextIsTheShortestRoundTripForm)
{
    EXPECT_EQ(setting_text(50), "50");
    EXPECT_EQ(setting_text(30.5), "30.5");
    // The ".0" keeps a decimal distinguishable from the whole number 1000.
    EXPECT_EQ(setting_text(1000.0), "1000.0");
    EXPECT_EQ(setting_text("English"), "English");
}

} // namespace
