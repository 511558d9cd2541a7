#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vistaro {

// What the loopback server needs of the host object: the calls of the JSON API, the worker count
// and the current folder generation. The host object implements it; tests use a recording fake.
// Every call arrives on a connection thread, alongside the page's bridge calls and the background
// workers, so each must be safe from any thread. A call that throws ends its request without a
// reply (the connection is closed and the debug log gets a line), except save_poi_for_image,
// toggle_skip_ai and check_skip_ai, whose failures are answered as error records. Indices are the image indices of the current
// folder; the server has already checked the request's folder generation, and tests the range
// only where it says so.
class ServerHost {
public:
    using Json = nlohmann::ordered_json;

    virtual ~ServerHost() = default;

    // Returns the current folder generation (`_load_generation`): 0 until the first folder
    // opening, raised by one at every opening. Must not block.
    [[nodiscard]] virtual std::uint64_t folder_generation() const noexcept = 0;

    // Counts the calling thread's worker in with `activity` (such as "Thumbnails") and pushes the
    // worker status to the main page.
    virtual void _worker_start(std::string_view activity) = 0;
    // Counts the calling thread's worker out and pushes the worker status to the main page.
    virtual void _worker_end() = 0;

    // Writes the photo's rating (0 to 5); returns false for an index or rating outside the range
    // and throws with the reason when the photo was not written; a written photo's record, read
    // again from the photo, goes to the main page. (GET set_rating)
    virtual bool set_rating(long long idx, long long rating) = 0;
    // Returns the photo's image_info record, or null when there is none. (GET get_info, get_slide)
    virtual Json get_image_info(long long idx) = 0;
    // Sets (`skip`) or clears the AI-skip marker; returns true when the photo was written, false
    // for an index outside the folder; throws with the reason when the photo was not written.
    // (GET toggle_skip_ai)
    virtual bool toggle_skip_ai(long long idx, bool skip) = 0;
    // Returns whether the photo carries the AI-skip marker (false for an index outside the
    // folder); throws with the reason when the photo cannot be read. (GET check_skip_ai)
    virtual bool check_skip_ai(long long idx) = 0;
    // Starts the AI analysis of the photo; returns {"started": true} or an error record. (GET start_ai)
    virtual Json start_ai_analysis(long long idx) = 0;
    // Returns the state or the result of the photo's AI analysis. (GET poll_ai)
    virtual Json poll_ai_result(long long idx) = 0;
    // Geocodes the photo, blocking for up to two minutes; returns its image_info or an error
    // record. (GET run_geocode)
    virtual Json run_geocode(long long idx) = 0;
    // Returns the list of custom POIs (poi_data records). (GET get_custom_pois)
    virtual Json get_custom_pois() = 0;
    // Saves the viewer's fields (`data` is the posted object, changed in place) of the photo at
    // `idx`, which the server has checked to be inside the current list; returns image_info,
    // {"ok": true} or an error record. (POST save_fields)
    virtual Json save_viewer_fields(long long idx, Json& data) = 0;
    // Applies the custom POI named `poi_name` to the photo (index not checked); returns
    // image_info, {"ok": true} or an error record. (POST save_poi)
    virtual Json save_poi_for_image(long long idx, const std::string& poi_name) = 0;
    // Has the web-view layer destroy every viewer window (never the main window) on the GTK
    // thread; returns without waiting for them. Called after the close_viewer reply was written;
    // a failure is ignored. (GET close_viewer)
    virtual void close_viewer_windows() = 0;
};

} // namespace vistaro
