/*
 * Turns action requests into calls on the ServerHost and their results into JSON replies, with
 * query parameters for GET and a JSON body for POST. Each entry point compares the action name in
 * turn and answers 404 when none fits. Input of the wrong type mostly leaves as RequestDropped,
 * for the caller to handle, while other problems are answered with an "error" member. Exceptions
 * of the host become such an answer only where a call stands in a try block; elsewhere they pass
 * to the caller.
 */
#include "vistaro/server/api_actions.hpp"

#include "platform/bounded_json.hpp"
#include "platform/error_text.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace vistaro {

namespace {

using Json = nlohmann::ordered_json;

// Returns the integer parameter `name`, `fallback` when it is absent; throws RequestDropped when
// it is not an integer.
long long integer_param(const QueryParams& query, std::string_view name, long long fallback)
{
    const auto text = query_value(query, name);
    if (!text)
        return fallback;
    const auto value = parse_integer(*text);
    if (!value)
        throw RequestDropped{fmt::format("parameter {} is not an integer", name)};
    return *value;
}

// Returns whether a host record counts as an answer (an object with members).
bool has_record(const Json& value)
{
    return value.is_object() && !value.empty();
}

// Returns the integer member `name` of an object, `fallback` when absent, or nothing when it is
// present but not an integer.
std::optional<long long> integer_member(const Json& body, const char* name, long long fallback)
{
    const auto found = body.find(name);
    if (found == body.end())
        return fallback;
    // A number written as 2.0 or as the text "2" is no integer here and gives nothing, which
    // callers can tell from an absent member.
    if (found->is_number_integer())
        return found->get<long long>();
    return std::nullopt;
}

// Steps `dir` photos from `idx`, wrapping at both ends, and adds to the host's record what a
// viewer needs to show it. An empty folder is answered first, since the modulo below would divide
// by zero.
Reply get_slide(ServerHost& api, const QueryParams& query, const ApiFolder& folder)
{
    const long long idx = integer_param(query, "idx", 0);
    const long long dir = integer_param(query, "dir", 1);
    const auto n = static_cast<long long>(folder.image_count);
    if (n == 0)
        return json_reply(Json{{"error", "no images"}});
    // Floor modulo: index 0 going back lands on the last image. The sum is taken in two steps so
    // that no value of idx or dir overflows.
    long long new_idx = (idx % n + dir % n) % n;
    // The remainder keeps its sign: with 10 images, idx 0 and dir -1 give -1, which becomes 9,
    // while idx 9 and dir 1 give 0.
    if (new_idx < 0)
        new_idx += n;
    Json info = api.get_image_info(new_idx);
    if (!has_record(info))
        return json_reply(Json{{"error", "not found"}});
    info["full_url"] = fmt::format("{}/full/{}", folder.base, new_idx);
    info["idx"] = new_idx;
    info["total"] = n;
    return json_reply(info);
}

} // namespace

Reply get_action(ServerHost& api, std::string_view action, const QueryParams& query, const ApiFolder& folder)
{
    if (action == "set_rating") {
        const long long idx = integer_param(query, "idx", 0);
        const long long rating = integer_param(query, "rating", 0);
        // The parameters are read before the try block, so a malformed one still drops the request
        // and only the host's own failure becomes an "ok": false answer.
        try {
            return json_reply(Json{{"ok", api.set_rating(idx, rating)}});
        } catch (...) {
            return json_reply(Json{{"ok", false}, {"error", platform::current_error_text()}});
        }
    }
    if (action == "get_info") {
        const long long idx = integer_param(query, "idx", 0);
        Json info = api.get_image_info(idx);
        return json_reply(has_record(info) ? info : Json{{"error", "not found"}});
    }
    if (action == "toggle_skip_ai") {
        const long long idx = integer_param(query, "idx", 0);
        // Without the parameter the photo is skipped; when it is given, only exactly "1" means
        // yes.
        const bool skip = query_value(query, "skip").value_or("1") == "1";
        try {
            return json_reply(Json{{"ok", api.toggle_skip_ai(idx, skip)}});
        } catch (...) {
            return json_reply(Json{{"ok", false}, {"error", platform::current_error_text()}});
        }
    }
    if (action == "check_skip_ai") {
        const long long idx = integer_param(query, "idx", 0);
        try {
            return json_reply(Json{{"skipped", api.check_skip_ai(idx)}});
        } catch (...) {
            return json_reply(Json{{"error", platform::current_error_text()}});
        }
    }
    if (action == "start_ai")
        return json_reply(api.start_ai_analysis(integer_param(query, "idx", 0)));
    if (action == "poll_ai")
        return json_reply(api.poll_ai_result(integer_param(query, "idx", 0)));
    if (action == "run_geocode")
        return json_reply(api.run_geocode(integer_param(query, "idx", 0)));
    if (action == "get_custom_pois")
        return json_reply(api.get_custom_pois());
    if (action == "get_slide")
        return get_slide(api, query, folder);
    if (action == "close_viewer") {
        Reply reply = json_reply(Json{{"ok", true}});
        // Closing is left to after_sent and not done here, so that the reply can go out first. The
        // function refers to `api`, which must therefore outlive the reply.
        reply.after_sent = [&api] { api.close_viewer_windows(); };
        return reply;
    }
    return json_reply(Json{{"error", fmt::format("unknown action: {}", action)}}, 404);
}

Reply post_action(ServerHost& api, std::string_view action, std::string_view body_text, const ApiFolder& folder)
{
    if (!platform::is_valid_utf8(body_text))
        throw RequestDropped{"the body is not UTF-8"};
    // Stays an empty object when the body is empty or doesn't parse, so such a request goes on as
    // one without members. For save_fields that means idx -1 and the "invalid idx" answer.
    Json body = Json::object();
    if (!body_text.empty()) {
        platform::BoundedJson parsed = platform::parse_bounded_json(body_text);
        if (parsed.too_deep)
            return json_reply(Json{{"error", fmt::format("the request is nested more than {} deep",
                                                         platform::JSON_DEPTH_LIMIT)}},
                              400);
        if (!parsed.value.is_discarded())
            body = std::move(parsed.value);
    }
    if (action == "save_fields") {
        if (!body.is_object())
            throw RequestDropped{"the body is not an object"};
        const auto idx = integer_member(body, "idx", -1);
        if (!idx)
            throw RequestDropped{"idx is not an integer"};
        // Valid indices run from 0 to image_count - 1; the fallback of -1 for a missing idx fails
        // here too.
        if (*idx < 0 || *idx >= static_cast<long long>(folder.image_count))
            return json_reply(Json{{"error", "invalid idx"}}, 400);
        return json_reply(api.save_viewer_fields(*idx, body));
    }
    if (action == "save_poi") {
        if (!body.is_object())
            throw RequestDropped{"the body is not an object"};
        Json result;
        // Unlike in save_fields, a wrong type is thrown inside the try block, so it reaches the
        // client as an error text together with the host's own failures.
        try {
            const auto idx = integer_member(body, "idx", -1);
            if (!idx)
                throw std::invalid_argument{"idx is not an integer"};
            const auto poi = body.find("poi");
            if (poi != body.end() && !poi->is_string())
                throw std::invalid_argument{"poi is not a text"};
            // A missing poi is passed on as an empty text.
            result = api.save_poi_for_image(*idx, poi == body.end() ? std::string{} : poi->get<std::string>());
        } catch (...) {
            result = Json{{"error", "save_poi exception: " + platform::current_error_text()}};
        }
        return json_reply(result);
    }
    return json_reply(Json{{"error", fmt::format("unknown POST action: {}", action)}}, 404);
}

} // namespace vistaro
