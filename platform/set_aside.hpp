#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace platform {

// Renames `file` to "<file>.<label>-<YYYYMMDD-HHMMSS>" in the same folder (the local time of
// `when`), adding "-2", "-3", ... when that name is taken, so no earlier copy is ever replaced.
// Returns the new path. Throws std::system_error when the rename fails; `file` then stays.
std::filesystem::path set_aside(const std::filesystem::path& file, std::string_view label,
                                std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

} // namespace platform
