#pragma once

#include <chrono>
#include <filesystem>

#include "platform/launch_result.hpp"

namespace platform {

// How long the file manager may take to answer a request to show a file.
inline constexpr std::chrono::milliseconds FILE_MANAGER_TIMEOUT{std::chrono::seconds{5}};

// Shows the file at `path` (absolute) selected in its folder through the desktop file manager's
// D-Bus interface (org.freedesktop.FileManager1 on the session bus); when no file manager answers
// there, opens the folder that holds it with its default application. Returns once the request
// was taken; on failure the result holds the system's error text. Safe from any thread.
[[nodiscard]] LaunchResult reveal_in_file_manager(const std::filesystem::path& path);

} // namespace platform
