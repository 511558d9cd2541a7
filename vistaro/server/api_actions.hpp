#pragma once

#include "vistaro/server/http_reply.hpp"
#include "vistaro/server/request_target.hpp"
#include "vistaro/server/server_host.hpp"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace vistaro {

// Thrown when a request must end without a reply: its connection is closed and the server goes
// on. (A host call's own failure travels as its own exception, with the same effect.)
class RequestDropped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an API request knows of the folder it belongs to.
struct ApiFolder {
    std::size_t image_count = 0;  // the number of images of the current list
    std::string_view base;        // the base address of the request's folder generation
};

// Answers the GET action `action` with the decoded query: set_rating, get_info, toggle_skip_ai,
// check_skip_ai, start_ai, poll_ai, run_geocode, get_custom_pois, get_slide and close_viewer;
// any other name gets 404 {"error": "unknown action: " + action}. A failure of toggle_skip_ai
// is answered {"ok": false, "error": text}, one of check_skip_ai {"error": text}. Throws
// RequestDropped for a parameter that is not an integer; any other host call's exception
// reaches the caller.
[[nodiscard]] Reply get_action(ServerHost& api, std::string_view action, const QueryParams& query,
                               const ApiFolder& folder);

// Answers the POST action `action` with the raw body: save_fields and save_poi; any other name
// gets 404 {"error": "unknown POST action: " + action}. An empty body or one that is not JSON
// counts as an empty object; one nested deeper than platform::JSON_DEPTH_LIMIT gets 400
// {"error": text} whatever the action. Throws RequestDropped for a body that is not UTF-8, a body of
// save_fields or save_poi that is not an object, or a save_fields "idx" that is not an integer;
// an exception of save_viewer_fields reaches the caller, one of save_poi_for_image is answered.
[[nodiscard]] Reply post_action(ServerHost& api, std::string_view action, std::string_view body,
                                const ApiFolder& folder);

} // namespace vistaro
