#pragma once

#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "tagmend/engine/exiftool_locator.hpp"

#include <chrono>
#include <string>

namespace tagmend {

// Time-out of a one-shot run whose caller names none.
inline constexpr std::chrono::milliseconds ET_RUN_TIMEOUT{std::chrono::seconds{60}};

// Returns the ExifTool log of the metadata sync program: warnings and errors go to standard error.
[[nodiscard]] suite::ExiftoolLog stderr_log();

// Runs ExifTool once with "-P" and the arguments of `args` (built for the command line) on its
// command line, no shell; returns its standard output (UTF-8, U+FFFD for bad bytes), whatever
// its exit code. Throws ExiftoolNotFound, suite::ExiftoolStartError, or suite::ExiftoolTimeout
// (the process was killed) after `timeout`.
std::string et_run(ExiftoolLocator& locator, const suite::ExiftoolArgs& args,
                   std::chrono::milliseconds timeout = ET_RUN_TIMEOUT);

} // namespace tagmend
