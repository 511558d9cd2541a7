#include "webview/script_literal.hpp"

namespace webview {

std::string js_literal(const nlohmann::ordered_json& value)
{
    const std::string json = value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    // In JSON text these three characters occur only inside strings, where a \u escape means the
    // same character.
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        switch (c) {
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string script_call(std::string_view function, const std::vector<nlohmann::ordered_json>& args)
{
    std::string out{function};
    out += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += js_literal(args[i]);
    }
    out += ')';
    return out;
}

} // namespace webview
