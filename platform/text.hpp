#pragma once

#include <string>
#include <string_view>

namespace platform {

// The blanks that trim removes: space, tab, line feed, vertical tab, form feed and carriage
// return (what C's isspace matches in the "C" locale).
inline constexpr std::string_view ASCII_BLANKS = " \t\n\v\f\r";

// Returns `text` without ASCII_BLANKS at either end: a view into `text`, empty when it holds only
// blanks. Bytes outside ASCII are never blanks.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// Returns a copy of trim(text), for callers that keep the result beyond the text it came from.
[[nodiscard]] std::string trimmed(std::string_view text);

// Returns a copy of `text` with A-Z lowered to a-z; every other byte, UTF-8 included, is kept.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Returns a copy of `text` with a-z raised to A-Z; every other byte, UTF-8 included, is kept.
[[nodiscard]] std::string ascii_upper(std::string_view text);

// Returns whether the two texts are equal when A-Z and a-z count as the same letters.
[[nodiscard]] bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept;

} // namespace platform
