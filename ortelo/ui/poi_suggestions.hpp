#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ortelo::ui {

// The most suggestions the name entry offers.
inline constexpr std::size_t MAX_POI_SUGGESTIONS = 6;

// Returns the stored names that contain the typed text (trimmed, compared in Unicode lower case,
// anywhere in the name), in their stored order, at most MAX_POI_SUGGESTIONS; none for a text of
// blanks only. The empty name never matches.
[[nodiscard]] std::vector<std::string> match_suggestions(const std::vector<std::string>& names, std::string_view typed);

} // namespace ortelo::ui
