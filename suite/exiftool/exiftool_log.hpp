#pragma once

#include <functional>
#include <string>

namespace suite {

// Severity of a line the library hands to a program's log.
enum class ExiftoolLogLevel { info, warning, error };

// Where the library's log lines go (may be empty: lines are dropped).
using ExiftoolLog = std::function<void(ExiftoolLogLevel, const std::string&)>;

} // namespace suite
