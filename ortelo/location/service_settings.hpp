#pragma once

#include <string>
#include <string_view>

namespace ortelo {

// Returns the numeric setting `key` of S, or `fallback` when it is missing or not a number.
[[nodiscard]] double setting_number(std::string_view key, double fallback) noexcept;

// Returns the numeric setting `key` of S as written in messages: a whole number without a
// fractional part when it is stored as one ("60"), else the stored number's shortest form;
// `fallback` when the setting is missing or not a number.
[[nodiscard]] std::string setting_number_text(std::string_view key, std::string_view fallback);

} // namespace ortelo
