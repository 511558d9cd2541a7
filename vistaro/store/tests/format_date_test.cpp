// The display date: month/day/two-digit year whatever the locale, and the text of a date that
// does not parse.
#include "vistaro/store/format_date.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

struct DateCase {
    std::optional<std::string> raw;
    std::string shown;
};

TEST(FormatDate, MakesMonthDayYearOrGivesTheDashedText)
{
    // A locale with another date order must not change the text.
    (void)std::setlocale(LC_TIME, "de_DE.UTF-8");
    const DateCase cases[] = {
        {"2024:07:15 14:30:22", "07/15/24"},
        {"2024:07:15", "07/15/24"},
        {"2024-07-15", "07/15/24"},
        {"1999:12:31 23:59:59", "12/31/99"},
        {"2000:02:29 00:00:00", "02/29/00"},
        {"2024:7:5", "07/05/24"},
        {"", ""},
        {std::nullopt, ""},
        {"0000:00:00 00:00:00", "0000-00-00"},
        {"abc", "abc"},
        {"2023:02:29 10:00:00", "2023-02-29"},
        {"2024:13:01", "2024-13-01"},
        {"0000:01:01", "0000-01-01"},
        {"2024:07:15T1", "07/15/24"},
        {"東京2024:07:15", "東京2024-07-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vistaro::_format_date(c.raw), c.shown) << (c.raw ? *c.raw : "(none)");
    }
    (void)std::setlocale(LC_TIME, "C");
}

} // namespace
