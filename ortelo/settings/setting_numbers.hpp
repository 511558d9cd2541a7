#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ortelo::settings {

// Returns whether the text has the form of a whole number (blanks around, an optional sign, then
// decimal digits), whatever its size.
[[nodiscard]] bool spells_whole(std::string_view text);

// Returns the whole number the text spells (blanks around, an optional sign, then decimal digits),
// or nothing: for any other form and for a number outside 64 bits.
[[nodiscard]] std::optional<std::int64_t> parse_whole(std::string_view text);

// Returns the finite decimal number the text spells (blanks around, an optional sign, digits with
// an optional fraction, an optional exponent: "12.5", ".5", "1e3"), or nothing: for any other form
// ("inf", "nan", hex, underscores) and for a value too large for a double ("1e999").
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

// Returns the text a setting's field starts with: a whole number as it is ("50"), a decimal
// number in its shortest round-trip form with ".0" when whole ("30.5", "1000.0"), a text as it is.
[[nodiscard]] std::string setting_text(const nlohmann::ordered_json& value);

} // namespace ortelo::settings
