#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <filesystem>

namespace ortelo {

// Returns the program's logger "Ortelo" (level INFO). Before open_run_log it writes nowhere.
[[nodiscard]] spdlog::logger& log() noexcept;

// Returns the run log file name for a start at `start`: "batch_" + local "%Y%m%d_%H%M%S" + ".log".
[[nodiscard]] std::string run_log_file_name(std::chrono::system_clock::time_point start);

// Opens the run log of this start in `log_dir` (created when missing) and routes the logger
// "Ortelo" (from INFO) and every other logger (from WARNING) into it; lines are
// "HH:MM:SS [LEVEL] message" with CR LF endings, flushed at once, appended to an existing file.
// When the file cannot be opened, logging goes to standard error instead. Replaces the
// process-wide default logger; the start-up calls it before other threads run.
// Returns the path of the log file, or an empty path when standard error took its place.
std::filesystem::path open_run_log(const std::filesystem::path& log_dir,
                                   std::chrono::system_clock::time_point start);

// Writes the three start lines of a run: a rule of "=", the version and log path, the run-time platform.
void write_start_lines(const std::filesystem::path& log_file);

} // namespace ortelo
