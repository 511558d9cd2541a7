/*
 * Pins down how a request target splits into path segments and query pairs, and which texts count
 * as integers. The integer cases form a table run through one parameterized test, where an empty
 * optional means the text is refused.
 */
#include "vistaro/server/request_target.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using vistaro::parse_integer;
using vistaro::split_target;

TEST(SplitTarget, StripsSlashesKeepsInnerEmptySegmentsAndDoesNotDecodeThePath)
{
    EXPECT_THAT(split_target("//thumb/7//?w=300").segments, ElementsAre("thumb", "7"));
    EXPECT_THAT(split_target("/a//b%20c").segments, ElementsAre("a", "", "b%20c"));
    EXPECT_TRUE(split_target("/").segments.empty());
    // The fragment is cut before the query is looked for, so "?x=1" after the # adds nothing to
    // the path.
    EXPECT_THAT(split_target("/a#frag?x=1").segments, ElementsAre("a"));
}

TEST(SplitTarget, DecodesTheQueryAsFormDataDroppingEmptyValues)
{
    const auto query = split_target("/x?a=1+2&b=&c&d=%C3%BC%zz&a=3&e=%ff").query;
    // A plus becomes a space, the malformed %zz stays as written, and the lone byte ff, invalid in
    // UTF-8, becomes U+FFFD (ef bf bd). Repeated names keep their order.
    EXPECT_THAT(query, ElementsAre(Pair("a", "1 2"), Pair("d", "\xc3\xbc%zz"), Pair("a", "3"), Pair("e", "\xef\xbf\xbd")));
    // Of the two values of a, 1 2 and 3, the first wins.
    EXPECT_EQ(vistaro::query_value(query, "a"), "1 2");
    EXPECT_FALSE(vistaro::query_value(query, "b"));
}

struct IntegerCase {
    const char* text;
    std::optional<long long> value;
};

class ParseInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseInteger, TakesOnlyASignedDecimalThatFits)
{
    EXPECT_EQ(parse_integer(GetParam().text), GetParam().value) << GetParam().text;
}

// The last two cases sit on either side of the 64-bit limit: one more than the maximum is refused,
// not wrapped. Leading zeros stay decimal.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseInteger,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"42", 42}, IntegerCase{"+7", 7}, IntegerCase{"-1", -1},
                      IntegerCase{"007", 7}, IntegerCase{"", std::nullopt}, IntegerCase{"-", std::nullopt},
                      IntegerCase{"+", std::nullopt}, IntegerCase{"+-5", std::nullopt}, IntegerCase{"-+5", std::nullopt},
                      IntegerCase{"++5", std::nullopt}, IntegerCase{" 5", std::nullopt}, IntegerCase{"5 ", std::nullopt},
                      IntegerCase{"1.0", std::nullopt}, IntegerCase{"0x10", std::nullopt},
                      IntegerCase{"9223372036854775807", 9223372036854775807LL},
                      IntegerCase{"9223372036854775808", std::nullopt}));

} // namespace
