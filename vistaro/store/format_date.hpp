#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vistaro {

// Returns the display date of an EXIF date text ("2024:07:15 14:30:22" gives "07/15/24"):
// the first ten characters with ":" made "-", read as a calendar date "YYYY-M(M)-D(D)" and
// written as month/day/two-digit year, zero-padded, whatever the process locale. A text that is
// no such date comes back as those ten characters with "-" ("0000:00:00 00:00:00" gives
// "0000-00-00"); an empty or missing text gives "".
[[nodiscard]] std::string _format_date(std::optional<std::string_view> raw);

} // namespace vistaro
