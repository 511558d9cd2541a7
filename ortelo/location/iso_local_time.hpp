#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ortelo {

// A wall-clock time without time zone, to the microsecond.
using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

// Returns the local date and time now.
[[nodiscard]] LocalTime local_now();

// Reads an ISO 8601 date ("2025-03-14", "20250314"; midnight) or date-time ("2025-03-14T09:26:53",
// any single character between date and time, "HH", "HH:MM", "HH:MM:SS" with an optional
// fraction of up to 6 digits after "." or ","). Returns none for anything else, and for a text
// that carries a time-zone offset ("Z", "+01:00"), which cannot be set against local time.
[[nodiscard]] std::optional<LocalTime> parse_iso_local_time(std::string_view text);

} // namespace ortelo
