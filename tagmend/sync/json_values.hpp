#pragma once

#include "platform/utf8.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tagmend {

// Returns whether a value of ExifTool's answer counts as empty: null, false, the number 0, the
// empty text, an empty list or an empty object. The texts "0" and "false" are not empty.
[[nodiscard]] bool is_empty_value(const nlohmann::json& value) noexcept;

// Returns the member `key` of an object, or null when the object lacks it or is no object.
[[nodiscard]] const nlohmann::json& member_or_null(const nlohmann::json& object, const std::string& key) noexcept;

// Returns the text of a value: a text as it is, a number in its decimal form, anything else as
// compact JSON; the empty text for null.
[[nodiscard]] std::string value_text(const nlohmann::json& value);

using platform::first_characters;

// Returns the number of a value: 0.0 when it is empty, a number as it is, a text parsed as a
// decimal number (surrounding white space allowed). Throws std::runtime_error for a text that is
// not a number or a value of another kind.
[[nodiscard]] double value_number(const nlohmann::json& value);

// Returns the whole number of a value: 0 when it is empty, a number cut toward zero, a text
// holding a finite decimal number ("4000", "4000.0", "-7.9") its whole part, cut toward zero.
// Throws std::runtime_error for anything else (a text that is no number, "inf", "nan").
[[nodiscard]] long long value_integer(const nlohmann::json& value);

} // namespace tagmend
