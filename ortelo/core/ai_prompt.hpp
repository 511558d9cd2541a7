#pragma once

#include "ortelo/core/geo_info.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortelo {

// Returns the non-empty place names of a location record: country, state, city, sublocation,
// in this order (none without a record).
[[nodiscard]] std::vector<std::string> ai_place_names(const std::optional<GeoInfo>& geo_info);

// Returns the prompt sent with a photo: the fixed instructions with the location lines and the
// keyword exclusion filled in from `geo_info`, and `language` in the language rule. Lines are
// joined by line feeds, with none at the end.
[[nodiscard]] std::string build_ai_prompt(const std::optional<GeoInfo>& geo_info, std::string_view language);

} // namespace ortelo
