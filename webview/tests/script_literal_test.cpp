// The JSON literals and call texts the host places into evaluated scripts: hostile texts stay
// the same text, the script stays plain ASCII, and nothing can end a script element.
#include "webview/script_literal.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using nlohmann::ordered_json;

// One text and the literal it must give.
struct LiteralCase {
    // UTF-8 text, which may hold a NUL byte.
    std::string text;
    // The whole literal, with its outer quotes.
    std::string literal;
};

TEST(ScriptLiteral, HostileTextsBecomeAsciiLiteralsOfTheSameText)
{
    // Characters beyond U+FFFF need two escapes: U+1F600 less 0x10000 is 0xF600, whose upper and
    // lower ten bits give d83d and de00. The NUL case passes its length of 7, since the text would
    // otherwise stop after "nul".
    const LiteralCase cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"it's", R"("it's")"},
        {"back\\slash", R"("back\\slash")"},
        {"two\nlines\r\n", R"("two\nlines\r\n")"},
        {"tab\there", R"("tab\there")"},
        {"sep\u2028para\u2029", R"("sep\u2028para\u2029")"},
        {"</script><img src=x onerror=alert(1)>", R"("\u003c/script\u003e\u003cimg src=x onerror=alert(1)\u003e")"},
        {"a & b", R"("a \u0026 b")"},
        {"${x}`", R"("${x}`")"},
        {"caf\u00e9 \u6771\u4eac", R"("caf\u00e9 \u6771\u4eac")"},
        {"\U0001F600", R"("\ud83d\ude00")"},
        {std::string{"nul\0end", 7}, R"("nul\u0000end")"},
    };
    for (const auto& c : cases) {
        const std::string literal = webview::js_literal(c.text);
        EXPECT_EQ(literal, c.literal) << c.text;
        for (const char ch : literal) {
            // The cast compares bytes as 0 to 255, as char may be signed.
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F) << c.text;
        }
        // Reading the literal back must give the starting text, so escaping loses nothing.
        EXPECT_EQ(ordered_json::parse(literal), ordered_json(c.text)) << c.text;
    }
}

TEST(ScriptLiteral, BytesThatAreNotUtf8BecomeTheReplacementCharacter)
{
    // The string is split because \xffb would be read as one hex escape.
    EXPECT_EQ(webview::js_literal(std::string{"a\xff" "b"}), R"("a\ufffdb")");
}

TEST(ScriptLiteral, RecordsKeepTheirMemberOrderAndNumbers)
{
    // ordered_json keeps insertion order; the plain json type would sort aspect before idx.
    ordered_json record;
    record["idx"] = 7;
    record["aspect"] = 1.333;
    record["keywords"] = {"Strand", "<b>"};
    record["personal"] = 0;
    // JSON has no NaN, so the literal holds null.
    record["gps_lat"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(webview::js_literal(ordered_json::array({record})),
              R"([{"idx":7,"aspect":1.333,"keywords":["Strand","\u003cb\u003e"],"personal":0,"gps_lat":null}])");
}

TEST(ScriptLiteral, CallTextsJoinTheirArguments)
{
    EXPECT_EQ(webview::script_call("onLoadingComplete"), "onLoadingComplete()");
    // The extra parentheses keep the macro from splitting at the commas inside the braces. The x
    // delimiter is needed because the text itself contains a parenthesis followed by a quote,
    // which would end a plain raw string.
    EXPECT_EQ((webview::script_call("setWorkerStatus", {2, "Thumbnails (2)"})), R"x(setWorkerStatus(2, "Thumbnails (2)"))x");
    EXPECT_EQ((webview::script_call("setActivity", {"l'\u00e9t\u00e9"})), R"(setActivity("l'\u00e9t\u00e9"))");
    EXPECT_EQ((webview::script_call("onMetadataBatch", {ordered_json::array(), -1})), "onMetadataBatch([], -1)");
}

} // namespace
