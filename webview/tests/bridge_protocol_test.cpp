// The bridge's messages: what the page may ask, what is refused, and the reply scripts.
#include "webview/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace {

// Checks how a page message becomes a request, and how answers and the method list become script
// text. Messages go through read_bridge_message with the names below as the known methods. A
// message without a usable call number gives no request; a numbered one that cannot run gives a
// request carrying a refusal, so the page can still be told. The last two tests compare exact
// text, because the result is run as script.
const std::vector<std::string> METHODS{"open_folder", "echo"};

TEST(BridgeProtocol, ReadsACallAndRefusesWhatCannotRun)
{
    struct Case {
        std::string message;
        // A number of 0 or a quoted "9" counts as no call number, even when the method and
        // arguments are good.
        bool answered;          // false: no call number, nothing to answer
        std::string refusal;    // empty: the call runs
    };
    const Case cases[] = {
        {R"({"id":3,"method":"echo","args":["a",1]})", true, ""},
        {R"({"id":4,"method":"nope","args":[]})", true, "unknown method: nope"},
        {R"({"id":5,"method":"__proto__","args":[]})", true, "unknown method: __proto__"},
        {R"({"id":6,"method":"echo","args":{"a":1}})", true, "malformed arguments for echo"},
        {R"({"id":7,"method":"echo"})", true, "malformed arguments for echo"},
        {R"({"id":8,"args":[]})", true, "malformed call: no method name"},
        {R"({"id":0,"method":"echo","args":[]})", false, ""},
        {R"({"id":"9","method":"echo","args":[]})", false, ""},
        {R"([1,2])", false, ""},
        {"not json", false, ""},
    };
    for (const auto& c : cases) {
        const auto request = webview::read_bridge_message(c.message, METHODS);
        ASSERT_EQ(request.has_value(), c.answered) << c.message;
        if (request) {
            // An absent refusal reads as "", which is what the cases that run expect.
            EXPECT_EQ(request->refusal.value_or(""), c.refusal) << c.message;
        }
    }
    const auto request = webview::read_bridge_message(R"({"id":3,"method":"echo","args":["a",1]})", METHODS);
    EXPECT_EQ(request->id, 3);
    EXPECT_EQ(request->method, "echo");
    EXPECT_EQ(request->args, nlohmann::json::parse(R"(["a",1])"));
}

TEST(BridgeProtocol, DeeplyNestedCallsAreRefusedByNumber)
{
    // The 50,000 levels go far past the limit of 64, so the reader must cope with the depth before
    // it can refuse it.
    const std::string arrays = std::string(50'000, '[') + std::string(50'000, ']');
    std::string objects;
    for (int i = 0; i < 50'000; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(50'000, '}');
    const std::string refusal = "the arguments for echo are nested more than 64 deep";
    struct Case {
        std::string message;
        long long id;  // 0: nothing to answer
    };
    // Depth counts anywhere in the message: call 13 has shallow arguments and a deep extra member,
    // yet gets the same refusal. Call 14 puts its number after the deep part, and it must still be
    // found.
    const Case cases[] = {
        {R"({"id":11,"method":"echo","args":[)" + arrays + "]}", 11},
        {R"({"id":12,"method":"echo","args":[)" + objects + "]}", 12},
        {R"({"id":13,"method":"echo","args":[1],"extra":)" + objects + "}", 13},
        {R"({"method":"echo","args":[)" + arrays + R"(],"id":14})", 14},
        {"[" + arrays + "]", 0},
    };
    for (const auto& c : cases) {
        const auto request = webview::read_bridge_message(c.message, METHODS);
        // The message is cut to 60 characters because the whole text runs to 100,000 or more.
        ASSERT_EQ(request.has_value(), c.id != 0) << c.message.substr(0, 60);
        if (!request)
            continue;
        EXPECT_EQ(request->id, c.id);
        EXPECT_EQ(request->refusal.value_or(""), refusal) << c.message.substr(0, 60);
    }
    // 64 levels, counting the message itself, are a call like any other.
    const std::string deepest = R"({"id":15,"method":"echo","args":)" + std::string(63, '[') + std::string(63, ']') + "}";
    // The outer object is one level and the 63 arrays make 64, exactly the limit.
    const auto request = webview::read_bridge_message(deepest, METHODS);
    ASSERT_TRUE(request.has_value());
    EXPECT_FALSE(request->refusal.has_value());
}

TEST(BridgeProtocol, RepliesAreLiteralCalls)
{
    EXPECT_EQ(webview::settle_script(2, {nlohmann::ordered_json{{"a", "</script>"}}, std::nullopt}),
              R"(__hostSettle(2, true, {"a":"\u003c/script\u003e"}))");
    // With an error set, the second argument is false and the error text takes the place of the
    // null value.
    EXPECT_EQ(webview::settle_script(3, {nullptr, "it's \u2028"}), R"(__hostSettle(3, false, "it's \u2028"))");
}

TEST(BridgeProtocol, ScriptListsTheMethodsAsALiteral)
{
    const std::string script = webview::bridge_script({"a", "</script>"});
    EXPECT_NE(script.find(R"(const methods = ["a","\u003c/script\u003e"];)"), std::string::npos);
    // A raw closing tag anywhere in the script would end the script element that holds it.
    EXPECT_EQ(script.find("</script>"), std::string::npos);
}

} // namespace
