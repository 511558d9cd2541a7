#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, TrimRemovesAsciiBlanksAtEitherEndOnly)
{
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\r\nline\r\n", "line"},
        {"\va\f", "a"},
        {"x", "x"},
        {"\xC2\xA0no-break\xC2\xA0", "\xC2\xA0no-break\xC2\xA0"},  // U+00A0 is not an ASCII blank
        {std::string{"\0a\0", 3}, std::string{"\0a\0", 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::trim(c.text), c.trimmed) << "[" << c.text << "]";
        EXPECT_EQ(platform::trimmed(c.text), c.trimmed) << "[" << c.text << "]";
    }
}

TEST(Text, CaseFoldChangesOnlyAsciiLetters)
{
    struct Case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Photo.JPG", "photo.jpg", "PHOTO.JPG"},
        {"@[`{", "@[`{", "@[`{"},  // the neighbours of A-Z and a-z
        {"\xC3\x84pfel \xC3\xA4", "\xC3\x84pfel \xC3\xA4", "\xC3\x84PFEL \xC3\xA4"},  // Ä and ä stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ascii_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(platform::ascii_upper(c.text), c.upper) << c.text;
    }
}

TEST(Text, EqualIgnoringCaseFoldsAsciiLettersOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"@", "`", false},
        {"\xC3\x84", "\xC3\xA4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ascii_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    }
}

} // namespace
