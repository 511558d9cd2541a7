#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace suite {

// Layout of a JSON text written the way Python's json.dumps writes it.
struct PyJsonStyle {
    int indent = -1;                  // < 0: one line with ", " and ": "; >= 0: that many blanks per level
    bool ensure_ascii = true;         // every character from U+007F on as \uXXXX (surrogate pairs past U+FFFF)
    std::string_view newline = "\n";  // line separator when indenting ("\r\n" for files written on Windows)
};

// Returns the JSON text of `value` laid out as Python's json.dumps with `style`: floats as
// float_repr, member order kept, "\"", "\\", "\n", "\r", "\t", "\b", "\f" escaped by name and
// other control characters as \u00XX. Throws std::domain_error for a non-finite number.
[[nodiscard]] std::string py_json_dumps(const nlohmann::ordered_json& value, const PyJsonStyle& style = {});

} // namespace suite
