#pragma once

#include <string>
#include <string_view>

namespace suite {

// The XMP-photoshop:Instructions text that keeps a photo out of Ortelo's AI analysis: the photo
// browser and Ortelo write it, Ortelo's batch run looks for it anywhere in the field.
inline constexpr std::string_view AI_SKIP_MARKER = "Ortelo:AI-Skip";

// Returns the Instructions text with the AI-skip marker set, keeping what the field holds: the text
// as it is when it holds the marker already, the marker alone for an empty field, else the text, one
// space and the marker. Every writer of the marker goes through here.
[[nodiscard]] std::string with_ai_skip_marker(std::string_view instructions);

// Returns the Instructions text with the AI-skip marker cleared: each marker taken out together with
// the space set before it (the one after it for a marker that opens the text); the rest stays byte
// for byte. "" when the field held the marker alone.
[[nodiscard]] std::string without_ai_skip_marker(std::string_view instructions);

} // namespace suite
