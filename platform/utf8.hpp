#pragma once

#include <string>
#include <string_view>

namespace platform {

// Returns whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// Returns the first `count` characters (code points, not bytes) of a UTF-8 text; a text with
// fewer characters comes back whole.
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t count);

// Returns the bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string decode_utf8_lenient(std::string_view bytes);

// Returns a UTF-8 text in Unicode lower case (GLib's mapping), the form in which texts are
// compared without case; bytes that are not UTF-8 are first replaced by U+FFFD.
[[nodiscard]] std::string unicode_lower(std::string_view text);

} // namespace platform
