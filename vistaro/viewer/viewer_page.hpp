#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaro {

// The script module the viewer page loads, relative to the page's base address (the server's
// viewer route).
inline constexpr std::string_view VIEWER_ENTRY_MODULE = "viewer_main.js";

// The id of the page's one JSON data block. Its members, read with JSON.parse:
//   "_apiBase"         the base address of the server's JSON actions (thumbnail base + "/api")
//   "_viewerIdx"       the image index every request names
//   "_launchSlideshow" start the slideshow after loading
//   "_customPOIs"      the custom POIs offered for the POI field (a list, empty for none)
//   "_origW"           the width when the page was built (0: not read yet)
//   "_origDate"        the display date when the page was built ("" for none)
//   "_fullUrl"         the full image's address
//   "_filePath"        the full path, copied by the File row (`fileName`)
//   "_folderPath"      the path's folder, copied by the Path row (`filePath`)
//   "_keywords"        the keyword list the keyword text was made from
// Handlers are attached by the script: the stars (`#stars .s`, data-r 1 to 5), the File and Path
// rows, the seven fields, `saveBtn`, `skipToggle`, `btnGeocode`, `btnAI`, `cinemaBtn`, `closeBtn`.
inline constexpr std::string_view VIEWER_DATA_ID = "viewerData";

// The values one viewer page is built from (`viewer_meta`).
struct ViewerMeta {
    std::size_t idx = 0;                // the image's index in the loaded list
    std::string name;                   // file name
    std::string path;                   // full path
    int w = 0;                          // pixel width; 0 when not read yet
    int h = 0;                          // pixel height; 0 when not read yet
    std::string country;                // location fields; "" when none
    std::string state;
    std::string city;
    std::string sublocation;
    std::string poi;
    std::vector<std::string> keywords;  // keywords in record order
    std::string description;            // caption; "" when none
    int rating = 0;                     // 0-5
    std::string date;                   // display text of the capture date; "" when none
    double gps_lat = 0.0;               // decimal degrees; 0 (or not a number) when no position
    double gps_lon = 0.0;
    std::vector<std::string> persons;   // names of the people shown
};

// What a page is built with besides the image's values.
struct ViewerPageOptions {
    nlohmann::ordered_json custom_pois = nlohmann::ordered_json::array(); // poi_data records
    std::optional<std::string> thumb_data_uri;  // "data:image/jpeg;base64,..." preview; none: the full image at once
    bool slideshow = false;                      // start the page in slideshow mode
};

// Returns `text` escaped for HTML text and double-quoted attribute values (`_esc`): "&", "<",
// ">", the double and the single quote written as character references.
[[nodiscard]] std::string _esc(std::string_view text);

// Returns the GPS line of the information panel: both coordinates with six decimals joined by
// ", " when both are non-zero positions; "Not available" when either is zero, not a finite
// number or out of range.
[[nodiscard]] std::string viewer_gps_text(double lat, double lon);

// Returns the viewer page of one image as one HTML text (`_build_viewer_html`): style sheet,
// markup with the values filled in as escaped text or attributes, the values the script reads in
// one JSON data block, the preview swap when there is a preview, and the script module
// VIEWER_ENTRY_MODULE. `thumb_base` is the server's address of the image's folder generation
// ("http://127.0.0.1:PORT/TOKEN/GEN"). No side effects; nothing is read but the arguments.
[[nodiscard]] std::string _build_viewer_html(const ViewerMeta& meta, std::string_view thumb_base,
                                             const ViewerPageOptions& options = {});

} // namespace vistaro
