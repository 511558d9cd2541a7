/*
 * Exercises the text and row rules behind the POI tab as plain function calls, with no window,
 * database or server. Tables of inputs run through the chooser parser, the size and health
 * formatters and the chooser filter, while the row builder gets small hand-made country lists. The
 * tests share no state and need no order.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/settings/poi_tab_rules.hpp"

namespace {

using ortelo::CountryExtract;
using ortelo::DownloadRecord;
using ortelo::NameCount;
using namespace ortelo::settings;

TEST(PoiTabRules, ChooserTextsGiveTheirCodeAndName)
{
    struct Case {
        std::string text;
        std::optional<std::string> code;
        std::string name;
    };
    // A code is two capital letters in brackets, so "(de)" and "(DEU)" give none. When the name
    // has brackets of its own, the later pair counts: Congo yields CG. The last case starts with a
    // box-drawing line and gives no code although (DE) follows.
    const std::vector<Case> cases{
        {"Germany (DE)", "DE", "Germany"},
        {"\u2605 Germany (DE) \u2014 12 images", "DE", "Germany"},
        {"\u2605 Congo (Republic/Brazzaville) (CG) \u2014 3 images", "CG", "Congo (Republic/Brazzaville)"},
        {"Congo (Republic/Brazzaville) (CG)", "CG", "Congo (Republic/Brazzaville)"},
        {"Guinea-Bissau (GW)", "GW", "Guinea-Bissau"},
        {std::string(SEPARATOR_ROW), std::nullopt, ""},
        {"Germany", std::nullopt, "Germany"},
        {"Germany (de)", std::nullopt, "Germany"},
        {"Germany (DEU)", std::nullopt, "Germany"},
        {"(FR) typed", "FR", "(FR) typed"},
        {"\u2500 (DE)", std::nullopt, "\u2500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_parse_country_code(c.text), c.code) << c.text;
        // Names are compared only where a code is expected; those listed beside nullopt are not
        // read.
        if (c.code) {
            EXPECT_EQ(chooser_country_name(c.text), c.name) << c.text;
        }
    }
}

TEST(PoiTabRules, SizesRoundHalfToEvenBelowTheDecimalMegabyte)
{
    struct Case {
        std::optional<std::int64_t> bytes;
        std::string shown;
        std::string probe;
    };
    // The unit changes at 1,000,000 bytes but the divisor is binary: 999,999 / 1024 is 976.6,
    // shown as 977 KB, while 1,000,000 / 1,048,576 is 0.95, shown as 1.0 MB. Zero counts as
    // unknown, like a missing size.
    const std::vector<Case> cases{
        {std::nullopt, "?", "size unknown"},
        {0, "?", "size unknown"},
        {512, "0 KB", "0 KB"},          // 0.5 rounds to the even 0
        {1536, "2 KB", "2 KB"},         // 1.5 rounds to the even 2
        {2560, "2 KB", "2 KB"},         // 2.5 rounds to the even 2
        {999'999, "977 KB", "977 KB"},
        {1'000'000, "1.0 MB", "1.0 MB"},
        {1'048'576, "1.0 MB", "1.0 MB"},
        {5'767'168, "5.5 MB", "5.5 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_fmt_download_size(c.bytes), c.shown) << c.bytes.value_or(-1);
        EXPECT_EQ(size_probe_text(c.bytes), c.probe) << c.bytes.value_or(-1);
    }
}

TEST(PoiTabRules, HealthMarksUseTheStrictNinetyPerCentRule)
{
    struct Case {
        std::optional<std::int64_t> recorded;
        std::int64_t stored;
        std::string mark;
        bool incomplete;
    };
    // Short means under 90 % of the recorded number: 9 of 10 passes, 8 of 10 does not, and 9,000
    // is below 11,110.5 for 12,345. With nothing stored the entry is incomplete whatever was
    // recorded.
    const std::vector<Case> cases{
        {10, 9, "\u2713 9", false},
        {10, 8, "\u26A0 8 / 10", true},
        {1234, 0, "\u2717 0 / 1,234", true},
        {std::nullopt, 0, "\u2717 0", true},
        {0, 0, "\u2717 0", true},
        {std::nullopt, 5, "\u2713 5", false},
        {1000, 1200, "\u2713 1,200", false},
        {12345, 9000, "\u26A0 9,000 / 12,345", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_poi_display(c.recorded, c.stored), c.mark) << c.stored;
        EXPECT_EQ(is_incomplete(c.recorded, c.stored), c.incomplete) << c.stored;
    }
}

TEST(PoiTabRules, SuggestionsComeFromTheTwentyLargestUndownloadedExactNames)
{
    std::vector<CountryExtract> countries;
    std::vector<NameCount> top;
    for (int i = 0; i < 22; ++i) {
        const std::string code{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
        countries.push_back({code, "Land " + std::to_string(100 + i), "http://x/" + code});
    }
    // Statistics names: one differs from the index (no suggestion), one is downloaded.
    top.push_back({"land 100", 900});
    top.push_back({"Land 101", 800});
    for (int i = 2; i < 22; ++i) {
        top.push_back({"Land " + std::to_string(100 + i), 700 - i});
    }
    // The two leading names drop out, so the stars begin at Land 102 with 700 - 2 = 698 images.
    // Five suggestions and a separator precede the full list, which still holds the downloaded AB:
    // 5 + 1 + 22 = 28 rows.
    const CountryRows rows = build_country_rows(countries, top, {"AB"});
    ASSERT_GE(rows.rows.size(), 6U);
    EXPECT_EQ(rows.rows[0], "\u2605 Land 102 (AC) \u2014 698 images");
    EXPECT_EQ(rows.rows[4], "\u2605 Land 106 (AG) \u2014 694 images");
    EXPECT_EQ(rows.rows[5], SEPARATOR_ROW);
    EXPECT_EQ(rows.rows[6], "Land 100 (AA)");
    EXPECT_EQ(rows.rows.size(), 5U + 1U + countries.size());

    const CountryRows none = build_country_rows(countries, {}, {});
    EXPECT_EQ(none.rows.front(), "Land 100 (AA)") << "no separator without suggestions";
    EXPECT_EQ(none.rows.size(), countries.size());
}

TEST(PoiTabRules, ARepeatedCodeListsTwoRowsAndKeepsTheLaterAddress)
{
    // Rows keep the input order, but addresses are keyed by code, so the second entry overwrites
    // the first.
    const CountryRows rows = build_country_rows(
        {{"GE", "Georgia", "http://x/asia/georgia"}, {"GE", "Georgia (country)", "http://x/georgia-2"}}, {}, {});
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"Georgia (GE)", "Georgia (country) (GE)"}));
    EXPECT_EQ(rows.urls.at("GE"), "http://x/georgia-2");
}

TEST(PoiTabRules, TheFilterNarrowsInAnyCaseAndOpensOnlyWhenNarrowed)
{
    const std::vector<std::string> all{"\u2605 Germany (DE) \u2014 4 images", std::string(SEPARATOR_ROW), "Algeria (DZ)",
                                       "Germany (DE)", "\u00D6sterreich (AT)"};
    struct Case {
        std::string typed;
        std::vector<std::string> rows;
        bool open;
    };
    // "ger" also finds Algeria, and blanks around the typed text are ignored. No match gives the
    // full list back, closed. "(" drops just the separator, which already counts as narrowing.
    const std::vector<Case> cases{
        {"ger", {all[0], all[2], all[3]}, true},
        {"  GER ", {all[0], all[2], all[3]}, true},
        {"\u00F6ster", {all[4]}, true},
        {"xyz", all, false},
        {"", all, false},
        {"(", {all[0], all[2], all[3], all[4]}, true},
    };
    for (const Case& c : cases) {
        const FilteredRows filtered = filter_country_rows(all, c.typed);
        EXPECT_EQ(filtered.rows, c.rows) << c.typed;
        EXPECT_EQ(filtered.open_list, c.open) << c.typed;
    }
    EXPECT_FALSE(filter_country_rows({"Germany (DE)", "Algeria (DZ)"}, "(").open_list) << "every row matches";
}

} // namespace
