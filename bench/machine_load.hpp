#pragma once

// The machine's load beside a benchmark's figures: other work on a shared machine moves them.
#include <string>

namespace bench {

// Returns the machine's load average over the last minute as /proc/loadavg gives it ("12.31"),
// or "?" when it cannot be read.
[[nodiscard]] std::string load_average();

} // namespace bench
