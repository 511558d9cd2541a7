#pragma once

#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_runner.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace ortelo {

// How long an ExifTool run may take when its caller names no time-out.
inline constexpr std::chrono::seconds ET_DEFAULT_TIMEOUT{30};

// Returns the process-wide lock that keeps Ortelo's ExifTool writes (and AI status reads) one at
// a time. Held only while an ExifTool process runs; never re-entered.
[[nodiscard]] std::mutex& _et_write_lock() noexcept;

// Returns Ortelo's ExifTool runner: the ExifTool of _get_exiftool(), argument files that start
// every command with "-P", "-charset", "utf8", "-charset", "filename=utf8", command-line runs
// with no head, 30 s unless the caller gives more, lines to the run log.
[[nodiscard]] const suite::ExiftoolRunner& et_runner();

// Runs `args` once through an argument file, holding `lock` (when given) for the run only.
// Logs a WARNING "exiftool rc=N, stderr=..." (at most 300 characters of standard error) for an
// unexpected exit code (2 is expected when the run opens with the IPTC conversion), an ERROR
// "exiftool TIMEOUT Ns" on time-out and an ERROR "exiftool exception: ..." when ExifTool cannot
// start, then throws suite::ExiftoolTimeout or suite::ExiftoolStartError. Returns the run.
suite::ExiftoolRun _et_run(const suite::ExiftoolArgs& args, std::chrono::milliseconds timeout = ET_DEFAULT_TIMEOUT,
                           std::mutex* lock = nullptr);

// Runs `args` once on the command line (no "-P", no argument file), holding no lock; logs and
// throws like _et_run.
suite::ExiftoolRun _et_run_command_line(const suite::ExiftoolArgs& args,
                                        std::chrono::milliseconds timeout = ET_DEFAULT_TIMEOUT);

// Returns whether the run opens with the IPTC conversion command (an "-if" before "-execute").
[[nodiscard]] bool opens_with_condition(const suite::ExiftoolArgs& args) noexcept;

// Returns the seconds of a time-out as Ortelo's messages show them ("30", "0.5").
[[nodiscard]] std::string timeout_seconds_text(std::chrono::milliseconds timeout);

} // namespace ortelo
