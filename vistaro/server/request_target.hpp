#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vistaro {

// The decoded query of a request: name -> value pairs in their order, values never empty.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// A request target split into its path segments and its query.
struct RequestTarget {
    std::vector<std::string> segments;  // the path without leading and trailing "/", split at every "/"; not decoded
    QueryParams query;                  // the query decoded as form data
};

// Splits a request target ("/a/b?x=1"): the path (up to "?" or "#") stripped of every leading
// and trailing "/" and split at each "/" (an empty path gives no segments); the query decoded as
// URL-encoded form data ("+" a blank, percent escapes as UTF-8 with invalid sequences replaced,
// a broken escape kept as written), fields without "=" or with an empty value left out.
[[nodiscard]] RequestTarget split_target(std::string_view target);

// Returns the first value of `name`, or nothing when the query lacks it.
[[nodiscard]] std::optional<std::string> query_value(const QueryParams& query, std::string_view name);

// Returns the decimal integer that `text` is exactly (an optional "+" or "-", then digits), or
// nothing for any other text and for a value outside the range of long long.
[[nodiscard]] std::optional<long long> parse_integer(std::string_view text) noexcept;

} // namespace vistaro
