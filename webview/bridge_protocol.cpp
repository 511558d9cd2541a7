/*
 * Builds the script that gives a page its `window.host`, reads the call messages that script
 * posts, and builds the scripts that settle them. In the page, a call takes a number from `next`,
 * parks its promise's resolve and reject in `pending` and posts number, method and arguments as
 * JSON text. read_bridge_message turns that text into a request or a refusal, and settle_script
 * repeats the number so that `__hostSettle` finds the promise again. The pending calls live in the
 * page; nothing is kept here between calls.
 */
#include "webview/bridge_protocol.hpp"

#include "webview/script_literal.hpp"

#include "platform/bounded_json.hpp"

#include <algorithm>

namespace webview {

namespace {

// The part of the document-start script that follows the method list.
constexpr std::string_view BRIDGE_BODY = R"JS(;
  const pending = new Map();
  let next = 1;
  const call = (method, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, {resolve, reject});
    try {
      window.webkit.messageHandlers.host.postMessage(JSON.stringify({id, method, args}));
    } catch (error) {
      pending.delete(id);
      reject(error);
    }
  });
  const host = Object.create(null);
  for (const name of methods) {
    Object.defineProperty(host, name, {value: (...args) => call(name, args), enumerable: true});
  }
  Object.freeze(host);
  Object.defineProperty(window, 'host', {value: host, enumerable: true});
  Object.defineProperty(window, '__hostSettle', {
    value: (id, ok, value) => {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (ok) entry.resolve(value); else entry.reject(new Error(value));
    }
  });
  const ready = () => window.dispatchEvent(new Event('hostready'));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, {once: true});
  else ready();
})();
)JS";

} // namespace

std::string bridge_script(const std::vector<std::string>& methods)
{
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& name : methods)
        names.push_back(name);
    std::string script = "(() => {\n  'use strict';\n  const methods = ";
    // BRIDGE_BODY begins with the semicolon that ends this statement and closes the function
    // opened above, so the pieces parse only in this order.
    script += js_literal(names);
    script += BRIDGE_BODY;
    return script;
}

std::optional<BridgeRequest> read_bridge_message(std::string_view text, const std::vector<std::string>& methods)
{
    platform::BoundedJson read = platform::parse_bounded_json(text);
    nlohmann::ordered_json& message = read.value;
    if (!message.is_object())
        return std::nullopt;
    // Without a number no promise can be named, so the message is dropped, not refused: 0, -3, 1.5
    // and "7" all end here.
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer() || id->get<long long>() <= 0)
        return std::nullopt;
    BridgeRequest request;
    request.id = id->get<long long>();
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        request.refusal = "malformed call: no method name";
        return request;
    }
    request.method = method->get<std::string>();
    if (read.too_deep) {
        request.refusal = "the arguments for " + request.method + " are nested more than " +
                          std::to_string(platform::JSON_DEPTH_LIMIT) + " deep";
        return request;
    }
    // A page script can post to the handler directly, so the name is checked here although
    // `window.host` offers listed names only.
    if (std::find(methods.begin(), methods.end(), request.method) == methods.end()) {
        request.refusal = "unknown method: " + request.method;
        return request;
    }
    const auto args = message.find("args");
    if (args == message.end() || !args->is_array()) {
        request.refusal = "malformed arguments for " + request.method;
        return request;
    }
    request.args = std::move(*args);
    return request;
}

std::string settle_script(long long id, const BridgeAnswer& answer)
{
    // The false flag makes the page reject with an Error holding this text; an answer "ok" to call
    // 7 instead gives `__hostSettle(7, true, "ok")`.
    if (answer.error)
        return script_call("__hostSettle", {id, false, *answer.error});
    return script_call("__hostSettle", {id, true, answer.value});
}

} // namespace webview
