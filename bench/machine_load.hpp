#pragma once

// The machine's load beside a benchmark's figures: other work on a shared machine moves them.
namespace bench {

// Returns the CPU seconds (user and system) of this process and of its children that have ended
// and been waited for.
[[nodiscard]] double cpu_seconds() noexcept;

// Returns the machine's load average over the last minute as /proc/loadavg gives it, or -1 when
// it cannot be read.
[[nodiscard]] double load_average();

} // namespace bench
