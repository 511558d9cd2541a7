#include "suite/py_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct RoundCase {
    double value;
    int ndigits;
    double expected;
};

// 2026-04-02T14:05:09 UTC.
constexpr std::chrono::system_clock::time_point kSample{1775138709s};

// Sets the time zone of this test process (each test runs in a process of its own).
void use_time_zone(const char* zone)
{
    ASSERT_EQ(::setenv("TZ", zone, 1), 0);
    ::tzset();
}

} // namespace

TEST(RoundHalfEven, MatchesPythonRound)
{
    // Expected values as Python 3 prints round(value, ndigits).
    const RoundCase cases[] = {
        {2.675, 2, 2.67},  // the double is just below the tie
        {0.285, 2, 0.28},
        {0.125, 2, 0.12},  // an exact tie goes to even
        {0.375, 2, 0.38},
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {-3.5, 0, -4.0},
        {0.49999999999999994, 0, 0.0},
        {1.0000000000000002, 15, 1.0},
        {1e22, 2, 1e22},
        {123456789.987654321, 4, 123456789.9877},
        {1250.0, -2, 1200.0},
        {1350.0, -2, 1400.0},
        {1250.5, -2, 1300.0},  // past the tie by the fraction
        {-1250.0, -2, -1200.0},
        {15.0, -1, 20.0},
        {25.0, -1, 20.0},
        {0.5, -1, 0.0},
        {99999.0, -5, 100000.0},
        {50000.0, -5, 0.0},
        {150000.0, -5, 200000.0},
        {10000000000000002.0, -1, 1e16},
        {123456789012345678.0, -3, 1.23456789012346e+17},
        {1e300, -300, 1e300},
        {5e-324, 323, 0.0},
        {5e-324, 400, 5e-324},  // more digits than a double holds: unchanged
        {2.5, -400, 0.0},
    };
    for (const auto& [value, ndigits, expected] : cases) {
        EXPECT_EQ(suite::round_half_even(value, ndigits), expected) << value << " to " << ndigits;
    }
}

TEST(RoundHalfEven, KeepsTheSignOfZeroAndPassesNonFiniteValues)
{
    const struct {
        double value;
        int ndigits;
    } negative_zeros[] = {{-0.5, 0}, {-0.4, 0}, {-0.0, 2}, {-40.0, -2}, {-2.5, -400}};
    for (const auto& [value, ndigits] : negative_zeros) {
        const double rounded = suite::round_half_even(value, ndigits);
        EXPECT_EQ(rounded, 0.0) << value;
        EXPECT_TRUE(std::signbit(rounded)) << value << " to " << ndigits;
    }
    EXPECT_EQ(suite::round_half_even(kInf, 2), kInf);
    EXPECT_EQ(suite::round_half_even(-kInf, -3), -kInf);
    EXPECT_TRUE(std::isnan(suite::round_half_even(kNan, 1)));
    // Python raises "rounded value too large to represent"; here the result is a signed infinity.
    EXPECT_EQ(suite::round_half_even(1.7e308, -308), kInf);
    EXPECT_EQ(suite::round_half_even(-1.7e308, -308), -kInf);
}

TEST(FloatRepr, MatchesPythonRepr)
{
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {30.0, "30.0"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {0.0009009009009009009, "0.0009009009009009009"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {-2.5e-07, "-2.5e-07"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {123456780000000.0, "123456780000000.0"},
        {1e16, "1e+16"},
        {1e22, "1e+22"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNan, "nan"},
        {-kNan, "nan"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(suite::float_repr(value), expected);
    }
}

TEST(GroupThousands, PutsCommasBetweenGroupsOfThree)
{
    const struct {
        std::int64_t value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1000, "-1,000"},
        {-999, "-999"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(suite::group_thousands(value), expected);
    }
}

TEST(GroupThousandsFixed, MatchesPythonCommaFixedFormat)
{
    const struct {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {1234.5, 1, "1,234.5"},
        {0.125, 2, "0.12"},
        {2.675, 2, "2.67"},
        {-1234567.891, 2, "-1,234,567.89"},
        {999.5, 0, "1,000"},
        {1000.5, 0, "1,000"},
        {123456.0, 0, "123,456"},
        {1e20, 1, "100,000,000,000,000,000,000.0"},
        {-0.0, 2, "-0.00"},
        {-0.001, 2, "-0.00"},
        {kInf, 2, "inf"},
        {-kInf, 2, "-inf"},
        {kNan, 1, "nan"},
    };
    for (const auto& [value, decimals, expected] : cases) {
        EXPECT_EQ(suite::group_thousands_fixed(value, decimals), expected) << value;
    }
}

TEST(IsoLocalDatetime, WritesMicrosecondsOnlyWhenThereAreAny)
{
    use_time_zone("UTC");
    EXPECT_EQ(suite::iso_local_datetime(kSample), "2026-04-02T14:05:09");
    EXPECT_EQ(suite::iso_local_datetime(kSample + 123us), "2026-04-02T14:05:09.000123");
    EXPECT_EQ(suite::iso_local_datetime(kSample + 999us + 999ns), "2026-04-02T14:05:09.000999");
    EXPECT_EQ(suite::iso_local_datetime(kSample + 456ns), "2026-04-02T14:05:09");
    EXPECT_EQ(suite::iso_local_datetime(std::chrono::system_clock::time_point{-500ms}),
              "1969-12-31T23:59:59.500000");
}

TEST(IsoLocalDatetime, UsesTheLocalTimeZone)
{
    use_time_zone("ABC-2");  // two hours east of UTC
    EXPECT_EQ(suite::iso_local_datetime(kSample + 123us), "2026-04-02T16:05:09.000123");
    EXPECT_EQ(suite::format_local_time(kSample, "%Y%m%d_%H%M%S"), "20260402_160509");
}

TEST(FormatLocalTime, FormatsWithStrftimeCodes)
{
    use_time_zone("UTC");
    EXPECT_EQ(suite::format_local_time(kSample, "%Y%m%d_%H%M%S"), "20260402_140509");
    EXPECT_EQ(suite::format_local_time(kSample + 999ms, "%Y-%m-%d %H:%M:%S"), "2026-04-02 14:05:09");
    EXPECT_EQ(suite::format_local_time(kSample, ""), "");
    EXPECT_EQ(suite::format_local_time(kSample, "100%% at %H h"), "100% at 14 h");

    // A result far longer than its format still comes whole.
    std::string format;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        format += "%c|";
        expected += "Thu Apr  2 14:05:09 2026|";
    }
    EXPECT_EQ(suite::format_local_time(kSample, format), expected);
}
