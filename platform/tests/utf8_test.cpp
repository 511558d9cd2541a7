#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>

namespace {

#define R "\xEF\xBF\xBD" // U+FFFD as UTF-8

struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string decoded; // what lenient decoding gives
};

const Case CASES[] = {
    {"empty", "", true, ""},
    {"ascii with NUL", std::string{"a\0b", 3}, true, std::string{"a\0b", 3}},
    {"two, three and four byte forms", "\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80", true,
     "\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80"},
    {"edges of the code space", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", true,
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
    {"long ASCII runs around bad bytes", "0123456789abcdefg\xFF" "0123456789\xC3\xA9xyz\xED", false,
     "0123456789abcdefg" R "0123456789\xC3\xA9xyz" R},
    {"stray continuation byte", "a\x80" "b", false, "a" R "b"},
    {"bytes never used", "\xC0\xC1\xF5\xFF", false, R R R R},
    {"overlong two bytes", "\xC0\xAF", false, R R},
    {"overlong three bytes", "\xE0\x80\xAF", false, R R R},
    {"overlong four bytes", "\xF0\x80\x80\xAF", false, R R R R},
    {"surrogate", "\xED\xA0\x80", false, R R R},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, R R R R},
    {"truncated at the end counts once", "x\xF0\x9F\x98", false, "x" R},
    {"truncated before ASCII", "\xE6\x9D" "A", false, R "A"},
    {"truncated before a new lead", "\xE6\xC3\xA9", false, R "\xC3\xA9"},
    // Each maximal subpart becomes one U+FFFD, as in the Unicode Standard's worked example.
    {"maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false,
     "a" R R R "b" R "c" R R "d"},
};

#undef R

// Names a case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf8Case : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Case, ValidatesAndDecodes)
{
    const auto& c = GetParam();
    EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid);
    const auto decoded = platform::decode_utf8_lenient(c.bytes);
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_TRUE(platform::is_valid_utf8(decoded));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Case, ::testing::ValuesIn(CASES), [](const auto& info) {
    std::string name;
    for (const char ch : std::string{info.param.name}) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

} // namespace

TEST(Utf8, FirstCharactersCountsCodePointsNotBytes)
{
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"abc", 2, "ab"}, {"abc", 10, "abc"}, {"東京タワー", 2, "東京"}, {"café", 4, "café"}, {"", 3, ""}, {"x", 0, ""},
    };
    for (const auto& [text, count, expected] : cases) {
        EXPECT_EQ(platform::first_characters(text, count), expected) << text << " " << count;
    }
}

TEST(Utf8, UnicodeLowerMapsEveryScriptAndRepairsBadBytes)
{
    struct Case {
        const char* text;
        const char* lower;
    };
    for (const Case c : {Case{"germany", "germany"}, Case{"GERMANY (DE)", "germany (de)"},
                         Case{"\xC3\x96STERREICH", "\xC3\xB6sterreich"},               // ÖSTERREICH
                         Case{"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"},  // Ελλάδα
                         Case{"\xE2\x98\x85 X", "\xE2\x98\x85 x"},                   // ★ X
                         Case{"A\xFF", "a\xEF\xBF\xBD"}}) {
        EXPECT_EQ(platform::unicode_lower(c.text), c.lower) << c.text;
    }
}
