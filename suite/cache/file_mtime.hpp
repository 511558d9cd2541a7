#pragma once

#include <filesystem>
#include <optional>

namespace suite {

// Returns the file's modification time in seconds since the epoch, with its sub-second part
// (links followed), or nothing when it cannot be read (missing file, no access).
[[nodiscard]] std::optional<double> file_mtime(const std::filesystem::path& file) noexcept;

// Returns the current time in seconds since the epoch, with its sub-second part.
[[nodiscard]] double now_seconds() noexcept;

} // namespace suite
