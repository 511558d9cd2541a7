#pragma once

#include <filesystem>

namespace platform {

// Returns the folder of the running executable (/proc/self/exe with links resolved).
[[nodiscard]] std::filesystem::path program_folder();

// Returns the per-user base folder for application data: $LOCALAPPDATA when set and not
// empty, else $XDG_DATA_HOME when set and absolute, else ~/.local/share; empty when none
// of them can be told (no HOME).
[[nodiscard]] std::filesystem::path local_app_data();

// Returns the user's home folder ($HOME, else the password database), empty when unknown.
[[nodiscard]] std::filesystem::path home_folder();

} // namespace platform
