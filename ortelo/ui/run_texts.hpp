#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortelo/pipeline/run_stats.hpp"

namespace ortelo::ui {

// One line of the on-screen log: its level (the tag that colours it) and its text.
using LogLine = std::pair<std::string, std::string>;

// Returns the summary block written at the end of a run: a blank line, a rule of 44 "=", the
// "COMPLETE" line ("PROCESSING FAILED" in the error colour when the run itself failed,
// "COMPLETE WITH FAILURES" in the error colour when any photo failed), the
// counts (those of photos with no new data, not processed, failed writes, errors and the AI ones
// only when not 0; the location counts add up to the total), and the rule again.
[[nodiscard]] std::vector<LogLine> run_summary_lines(const RunStats& stats);

// Returns the status line at the end of a run, as the summary's verdict reads: "Processing failed"
// when the run itself failed, "Complete with failures" when any photo failed, else "Done".
[[nodiscard]] std::string run_end_status(const RunStats& stats);

// Returns the status line after an image count: "{count} images found" with "," between groups
// of three digits, or "No images found" for 0 (or less).
[[nodiscard]] std::string image_count_text(std::int64_t count);

// Returns the question shown when the AI option is ticked for `count` images: the count, the cost
// at one cent per five images and the time at 60 s per image as hours and minutes.
[[nodiscard]] std::string ai_warning_text(std::int64_t count);

// Returns the status line while a run reports progress: "Processing {current} / {total}".
[[nodiscard]] std::string progress_text(int current, int total);

// Returns the progress bar's value: current / total * 100, or 0 when total is 0 or less.
[[nodiscard]] double progress_percent(int current, int total) noexcept;

// Returns the status line during an all-endpoint Overpass cool-down with `seconds` left.
[[nodiscard]] std::string cooldown_status_text(int seconds);

} // namespace ortelo::ui
