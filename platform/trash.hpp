#pragma once

#include <filesystem>

#include "platform/launch_result.hpp"

namespace platform {

// Moves the file or folder at `path` (absolute) to the user's trash, restorable from the desktop's
// trash folder (GIO's freedesktop trash); never deletes it for good. A path whose file system has
// no trash is refused, not deleted. Returns whether it was moved; on failure the result holds the
// system's error text. Safe from any thread.
[[nodiscard]] LaunchResult move_to_trash(const std::filesystem::path& path);

} // namespace platform
