#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace suite {

// Rounds to `ndigits` decimal places (tens, hundreds... when negative), ties to even on the exact
// binary value, as Python's round(); non-finite values come back unchanged, and a result too large
// for a double (where Python raises OverflowError) comes back as a signed infinity.
[[nodiscard]] double round_half_even(double value, int ndigits = 0) noexcept;

// Returns the shortest text that reads back as the same double, laid out as Python's repr():
// "100.0", "0.0009009009009009009", "1e-05", "1e+16", "inf", "nan".
[[nodiscard]] std::string float_repr(double value);

// Returns the whole number with "," between groups of three digits: "1,234,567", "-1,000".
[[nodiscard]] std::string group_thousands(std::int64_t value);

// Returns a fixed-point text with `decimals` places and "," thousands separators, as
// Python's format(value, ",.Nf").
[[nodiscard]] std::string group_thousands_fixed(double value, int decimals);

// Returns the local time as Python's datetime.isoformat(): "2026-04-02T14:05:09", with
// ".ffffff" microseconds appended only when they are not zero. Throws std::out_of_range for a time
// that has no calendar date.
[[nodiscard]] std::string iso_local_datetime(std::chrono::system_clock::time_point when);

// Returns the local time formatted with strftime codes ("%Y%m%d_%H%M%S").
[[nodiscard]] std::string format_local_time(std::chrono::system_clock::time_point when,
                                            std::string_view strftime_format);

} // namespace suite
