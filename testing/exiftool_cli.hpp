#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "suite/exiftool/exiftool_runner.hpp"

namespace testing_kit {

// Returns the absolute path of the real ExifTool found through PATH;
// throws std::runtime_error when there is none.
[[nodiscard]] std::filesystem::path exiftool_program();

// Returns a runner profile for the real ExifTool with the argument-file head of the suite's
// one-shot writers ("-P" and UTF-8 values and file names).
[[nodiscard]] suite::ExiftoolProfile real_exiftool_profile();

// Runs the real ExifTool with these arguments (no shell), waiting up to a minute;
// returns what it printed and its exit code. Throws std::runtime_error when it cannot
// be started or does not finish in time.
[[nodiscard]] platform::ProcessResult run_exiftool(const std::vector<std::string>& args);

} // namespace testing_kit
