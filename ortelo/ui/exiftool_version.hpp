#pragma once

#include <chrono>
#include <string>

namespace ortelo::ui {

// How long the version query may take.
inline constexpr std::chrono::milliseconds EXIFTOOL_VERSION_TIMEOUT{5000};

// Runs `command` with the single argument "-ver"; returns its output trimmed when it ends with exit
// code 0 within `timeout`, else "unknown" (missing program, time-out, other exit codes).
[[nodiscard]] std::string exiftool_version(const std::string& command,
                                           std::chrono::milliseconds timeout = EXIFTOOL_VERSION_TIMEOUT);

} // namespace ortelo::ui
