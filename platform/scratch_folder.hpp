#pragma once

#include "platform/temp_file.hpp"

#include <filesystem>
#include <string_view>

namespace platform {

// Returns this program's own folder for short-lived files: "<program>-<user id>" in the temporary
// folder (<program> the running executable's name), made with mode 0700 when missing. Only a real
// folder owned by this user and closed to others is used; otherwise the temporary folder itself.
[[nodiscard]] std::filesystem::path scratch_folder();

// Creates a private file (mode 0600) in scratch_folder() named prefix + this process's id + "-"
// + six random characters + suffix, removed when the object goes. Throws std::system_error.
[[nodiscard]] TempFile scratch_file(std::string_view prefix, std::string_view suffix);

// Removes from scratch_folder() the files of scratch_file whose process has ended: what a run
// killed before it could remove them left behind. Files of running processes stay, so several
// instances may share the folder. Each program calls it once at start. Never throws.
void clear_scratch_folder() noexcept;

} // namespace platform
