#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Returns the standard base64 text (with '=' padding, no line breaks) of the bytes.
[[nodiscard]] std::string encode_base64(std::string_view bytes);

// Returns the bytes of a standard base64 text with '=' padding, or nothing when the text is
// not exactly that form (wrong length, other characters, white space, bad padding).
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

} // namespace platform
