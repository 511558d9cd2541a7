#pragma once

#include <functional>
#include <string>

#include "tagmend/engine/exiftool_locator.hpp"

namespace tagmend {

// The rule above a run's summary: a line break, then forty "─".
[[nodiscard]] const std::string& summary_separator();

// Starts a run's persistent ExifTool: `start` is called with the path the locator finds. Returns
// false when there is no ExifTool to start: none found, or the found file is gone or no longer a
// runnable program when it is started. Other start failures reach the caller.
[[nodiscard]] bool start_run_exiftool(ExiftoolLocator& locator, const std::function<void(const std::string&)>& start);

} // namespace tagmend
