#include "platform/bounded_json.hpp"

namespace platform {

BoundedJson parse_bounded_json(std::string_view text, std::size_t max_depth)
{
    using Json = nlohmann::ordered_json;
    BoundedJson result;
    // The parser names the depth of each container it opens (0 for the outermost); a container
    // refused here is skipped with everything inside it, on the parser's own explicit stack.
    const Json::parser_callback_t keep = [&result, max_depth](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= max_depth) {
            result.too_deep = true;
            return false;
        }
        return true;
    };
    result.value = Json::parse(text, keep, false);
    return result;
}

} // namespace platform
