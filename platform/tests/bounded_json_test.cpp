#include "platform/bounded_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::parse_bounded_json;

// Returns `depth` arrays nested inside each other around `inner`.
std::string arrays(std::size_t depth, const std::string& inner = "")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Returns `depth` objects nested inside each other under the key "x".
std::string objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"x\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

struct Case {
    const char* name;
    std::string text;
    bool parsed;    // the value is not discarded
    bool too_deep;  // the text was refused for its nesting
};

TEST(BoundedJson, NestingPastTheLimitIsFoundWithoutRecursion)
{
    const Case cases[] = {
        {"flat object", R"({"idx": 0, "poi": "x"})", true, false},
        {"arrays at the limit", arrays(64), true, false},
        {"objects at the limit", objects(64), true, false},
        {"arrays one past the limit", arrays(65), true, true},
        {"objects one past the limit", objects(65), true, true},
        {"50,000 arrays", arrays(50'000), true, true},
        {"50,000 objects", objects(50'000), true, true},
        {"50,000 arrays in a member", R"({"idx": 0, "x": )" + arrays(50'000) + "}", true, true},
        {"50,000 alternating", [] {
             std::string text;
             for (int i = 0; i < 25'000; ++i)
                 text += "[{\"a\":";
             text += "0";
             for (int i = 0; i < 25'000; ++i)
                 text += "}]";
             return text;
         }(), true, true},
        {"brackets inside texts do not nest", "[\"" + std::string(50'000, '[') + "\"]", true, false},
        {"unclosed 50,000 arrays", std::string(50'000, '['), false, true},
        {"not JSON", "{\"idx\": ", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        const auto read = parse_bounded_json(c.text);
        EXPECT_EQ(!read.value.is_discarded(), c.parsed) << c.name;
        EXPECT_EQ(read.too_deep, c.too_deep) << c.name;
        // Whatever was kept can be copied and written out: nothing deeper than the limit is held.
        const nlohmann::ordered_json copy = read.value;
        EXPECT_LE(copy.dump().size(), c.text.size() + 16) << c.name;
    }
}

TEST(BoundedJson, TheTopLevelMembersOfATooDeepTextStayReadable)
{
    const auto read = parse_bounded_json(R"({"id": 7, "method": "echo", "args": )" + arrays(50'000, "1") + "}");
    ASSERT_TRUE(read.too_deep);
    EXPECT_EQ(read.value["id"], 7);
    EXPECT_EQ(read.value["method"], "echo");
    // A smaller limit is a parameter.
    EXPECT_TRUE(parse_bounded_json("[[1]]", 1).too_deep);
    EXPECT_FALSE(parse_bounded_json("[[1]]", 2).too_deep);
}

} // namespace
