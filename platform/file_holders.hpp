#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace platform {

// Returns whether a running process holds `file` open: some descriptor listed under /proc of a
// process this user may look into refers to the same file (device and inode). Returns nothing
// when `file` itself cannot be examined (missing, no access). Processes of other users are not
// seen. Costs one look at every descriptor of every process: for rare checks only. Never throws.
[[nodiscard]] std::optional<bool> held_open(const std::filesystem::path& file) noexcept;

// How long a file a writer renames into place when done must have stood unchanged, with no
// process holding it open, before it counts as left behind by a writer that was killed: writers
// close such a file (and may set its mode) just before the rename.
inline constexpr std::chrono::seconds UNFINISHED_FILE_SETTLE{5};

// Returns how long before `now` the file's content or status last changed (its later
// modification or change time; links followed), or nothing when it cannot be examined. A time
// after `now` gives zero. Never throws.
[[nodiscard]] std::optional<std::chrono::system_clock::duration>
unchanged_for(const std::filesystem::path& file, std::chrono::system_clock::time_point now) noexcept;

} // namespace platform
