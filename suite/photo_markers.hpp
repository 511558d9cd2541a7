#pragma once

#include <string_view>

namespace suite {

// The XMP-photoshop:Instructions text that keeps a photo out of Ortelo's AI analysis: the photo
// browser writes it, Ortelo's batch run looks for it anywhere in the field.
inline constexpr std::string_view AI_SKIP_MARKER = "Ortelo:AI-Skip";

} // namespace suite
