#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webview {

// The name of the script message handler a main window registers for its page's host calls.
inline constexpr std::string_view BRIDGE_HANDLER = "host";

// The answer of one host call: its JSON result, or the error text the page's promise is rejected
// with.
struct BridgeAnswer {
    nlohmann::ordered_json value{};      // the result; null with an error
    std::optional<std::string> error{};  // set: the call failed with this text
};

// The host a main window's page reaches as `window.host`: an explicit list of method names and
// the one function that runs a call. `call` runs on a daemon thread of its own per call, with the
// arguments as a JSON array; it should not throw (a throw rejects the call with its message).
struct HostBridge {
    std::vector<std::string> methods;
    std::function<BridgeAnswer(const std::string& method, const nlohmann::ordered_json& args)> call;
};

// One call message from the page, read.
struct BridgeRequest {
    long long id = 0;                     // the page's number for the call, above 0
    std::string method;                   // the method asked for
    nlohmann::ordered_json args = nlohmann::ordered_json::array(); // its arguments, in the page's order
    std::optional<std::string> refusal;   // set: reject the call with this text instead of running it
};

// Returns the document-start script of a main window: it defines `window.host` (read-only, one
// promise-returning function per name of `methods`, each posting {"id", "method", "args"} as JSON
// text to the handler), the reply function the host's answers call, and raises the window event
// "hostready" once the document has been parsed (at once when it already has).
[[nodiscard]] std::string bridge_script(const std::vector<std::string>& methods);

// Reads a call message of the page. Nothing when it carries no usable call number (nothing can
// be answered); a refusal for a method outside `methods`, for arguments that are not an array, or
// for a message nested deeper than platform::JSON_DEPTH_LIMIT (never held whole).
[[nodiscard]] std::optional<BridgeRequest> read_bridge_message(std::string_view text,
                                                               const std::vector<std::string>& methods);

// Returns the script that settles the page's call `id` with `answer`; every value is a JSON
// literal.
[[nodiscard]] std::string settle_script(long long id, const BridgeAnswer& answer);

} // namespace webview
