#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/geo_info.hpp"

namespace ortelo::ui {

// Colour of AI texts on a COMPLETED card.
inline constexpr std::string_view AI_TEXT_PURPLE = "#6a1b9a";

// Returns the location overlay's text: the non-empty country, city, sublocation and POI joined by
// ", " (the state is not shown), or "" when none is set or there is no location.
[[nodiscard]] std::string location_text(const std::optional<GeoInfo>& geo_info);

// Returns a result's card text: up to three keywords as "#keyword" (each "_" a blank) on the
// first line, then the description; white space at both ends removed.
[[nodiscard]] std::string result_text(const AiResult& result);

// What a COMPLETED card's result label is set to; nothing leaves the colour as it is.
struct ResultLabel {
    std::string text;                     // the label's text
    std::optional<std::string_view> colour;  // its foreground, when it changes
};

// Returns the result label of a COMPLETED card for `result` or, without a usable one, `status`:
// the result text in purple; a status with "❌" in C_ERROR, another in C_ACCENT; else "" as it was.
[[nodiscard]] ResultLabel completed_label(const std::optional<AiResult>& result, const std::string& status);

} // namespace ortelo::ui
