#pragma once

#include <string>

namespace ortelo {

// Returns a number in plain decimal for web-service queries and messages: a whole number without
// a fractional part ("25"), any other number in the shortest fixed-point form that reads back as
// the same value ("48.85837", "0.00001"); never an exponent. Non-finite values give "nan"/"inf".
[[nodiscard]] std::string plain_decimal(double value);

} // namespace ortelo
