#pragma once

#include "vistaro/store/image_list.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace vistaro {

// Returns the photo record the viewer windows, the loopback API and the saves hand around
// (image_info), its 18 keys in this order: "idx", "name", "path", "w", "h", "aspect" (rounded to
// three places, ties to even), "country", "state", "city", "sublocation", "poi", "keywords",
// "description", "rating", "date" (the display date; "" when none), "gps_lat", "gps_lon",
// "persons". A new map on every call.
[[nodiscard]] nlohmann::ordered_json make_image_info(std::size_t idx, const ImageRecord& record);

// Returns a new copy of the about box's record: "name", "version", "author", "description",
// "credits" (three texts).
[[nodiscard]] nlohmann::ordered_json make_about_info();

} // namespace vistaro
