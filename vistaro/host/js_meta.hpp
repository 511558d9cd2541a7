#pragma once

#include "vistaro/store/image_list.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace vistaro {

// Returns the main page's record of image `idx` (`js_meta`), its keys in this order: "idx",
// "aspect" (rounded to three decimals), "country", "city", "poi", "keywords", "description",
// "rating", "date" (the EXIF date text that the page sorts and groups by; "" when none),
// "folder" (the last component of the record's folder; "" for none or a root), "personal",
// "persons", then "name", "state", "sublocation", "gps_lat" and "gps_lon".
[[nodiscard]] nlohmann::ordered_json _img_to_js(std::size_t idx, const ImageRecord& record);

} // namespace vistaro
