#pragma once

#include <filesystem>

namespace ortelo {

// Runs Ortelo's start-up sequence, the same in every mode: registers the image decoders (a missing
// HEIF decoder is ignored), fixes the program and data folders, puts S and its derived values
// back to the defaults, opens this start's run log and writes its three start lines.
// Sets the process-wide paths, settings and loggers. Returns the run log's path (empty when the
// log went to standard error).
std::filesystem::path start_up();

} // namespace ortelo
