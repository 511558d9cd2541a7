#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tagmend/engine/exiftool_locator.hpp"

namespace tagmend {

// The rule above a run's summary: a line break, then forty "─".
[[nodiscard]] const std::string& summary_separator();

// The summary line of a sync run in which a photo failed or an error ended the run, so such a run
// never reads as a plain success; logged with the tag "err".
inline constexpr std::string_view FAILED_RUN_VERDICT = "  Sync finished with failures";

// Starts a run's persistent ExifTool: `start` is called with the path the locator finds. Returns
// false when there is no ExifTool to start: none found, or the found file is gone or no longer a
// runnable program when it is started. Other start failures reach the caller.
[[nodiscard]] bool start_run_exiftool(ExiftoolLocator& locator, const std::function<void(const std::string&)>& start);

} // namespace tagmend
