// The bridge's messages: what the page may ask, what is refused, and the reply scripts.
#include "webview/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> METHODS{"open_folder", "echo"};

TEST(BridgeProtocol, ReadsACallAndRefusesWhatCannotRun)
{
    struct Case {
        std::string message;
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
            EXPECT_EQ(request->refusal.value_or(""), c.refusal) << c.message;
        }
    }
    const auto request = webview::read_bridge_message(R"({"id":3,"method":"echo","args":["a",1]})", METHODS);
    EXPECT_EQ(request->id, 3);
    EXPECT_EQ(request->method, "echo");
    EXPECT_EQ(request->args, nlohmann::json::parse(R"(["a",1])"));
}

TEST(BridgeProtocol, RepliesAreLiteralCalls)
{
    EXPECT_EQ(webview::settle_script(2, {nlohmann::ordered_json{{"a", "</script>"}}, std::nullopt}),
              R"(__hostSettle(2, true, {"a":"\u003c/script\u003e"}))");
    EXPECT_EQ(webview::settle_script(3, {nullptr, "it's \u2028"}), R"(__hostSettle(3, false, "it's \u2028"))");
}

TEST(BridgeProtocol, ScriptListsTheMethodsAsALiteral)
{
    const std::string script = webview::bridge_script({"a", "</script>"});
    EXPECT_NE(script.find(R"(const methods = ["a","\u003c/script\u003e"];)"), std::string::npos);
    EXPECT_EQ(script.find("</script>"), std::string::npos);
}

} // namespace
