#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace webview {

// Returns `value` as a JSON literal that can stand anywhere in a script text, also inside an
// HTML script element: compact JSON, member order kept, plain ASCII (every other character a
// \u escape, surrogate pairs beyond the basic plane, so U+2028 and U+2029 never end a line),
// and "<", ">" and "&" escaped too, so no text can close the script or open markup. Bytes that
// are not UTF-8 become U+FFFD. A non-finite number becomes null. Never throws but std::bad_alloc.
[[nodiscard]] std::string js_literal(const nlohmann::ordered_json& value);

// Returns the call text `function(arg, arg, ...)` of a page function, each argument made by
// js_literal and separated by ", "; `function` is the script's own name and is not escaped.
[[nodiscard]] std::string script_call(std::string_view function, const std::vector<nlohmann::ordered_json>& args = {});

} // namespace webview
