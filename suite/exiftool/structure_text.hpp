#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace suite {

// Returns a field value in ExifTool's structure syntax: "|" before each of | , { } [ ] and before
// white space at either end, so the value comes back exactly as given.
[[nodiscard]] std::string structure_value(std::string_view value);

// Returns a structure in ExifTool's structure syntax: objects "{Key=value,...}" in member order,
// lists "[a,b]", texts through structure_value, other values as their JSON text; null members are
// left out. A structure read with "-json -struct" (and parsed by parse_exiftool_json) comes back
// whole when written as this text.
[[nodiscard]] std::string structure_text(const nlohmann::ordered_json& structure);

} // namespace suite
