#pragma once

#include <spdlog/common.h>

#include <filesystem>
#include <functional>
#include <string>

namespace suite {

// Returns an error handler for the loggers that share one sink: the first failure of the sink
// (its file cannot be written) is handed to `tell` once, and every failure is otherwise dropped,
// so the logging library never prints its own error lines. `tell` (may be empty: silence) runs
// on the thread that logged, with the library's text; it must not log through those loggers.
[[nodiscard]] spdlog::err_handler log_failure_told_once(std::function<void(const std::string&)> tell);

// Returns the sentence that tells that the log file `file` cannot be written, with `failure` (the
// library's text): "The disk that holds "FILE" is full, so the rest of this run is not logged."
// when its disk has no room left, else "The log file "FILE" cannot be written (FAILURE), so the
// rest of this run is not logged."
[[nodiscard]] std::string log_failure_text(const std::filesystem::path& file, const std::string& failure);

} // namespace suite
