#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace platform {

// The deepest nesting of arrays and objects accepted in JSON that comes from outside the program
// (request bodies, page messages): far beyond any message the pages send, far below what the
// recursive operations on a value (copy, dump, compare) can take on a thread's stack.
inline constexpr std::size_t JSON_DEPTH_LIMIT = 64;

// What parse_bounded_json read.
struct BoundedJson {
    nlohmann::ordered_json value;  // the parsed value; discarded when the text is not JSON
    bool too_deep = false;         // set: containers nested past the limit were found and left out
};

// Parses `text` as JSON without ever holding a value nested deeper than `max_depth` arrays and
// objects: a deeper container is left out of the value (the parse itself goes on without
// recursion) and too_deep is set, so a caller refuses the whole text but can still read its
// top-level members. A text that is not JSON gives a discarded value. Never throws for any text;
// throws std::bad_alloc.
[[nodiscard]] BoundedJson parse_bounded_json(std::string_view text, std::size_t max_depth = JSON_DEPTH_LIMIT);

} // namespace platform
