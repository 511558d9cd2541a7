#pragma once

#include <filesystem>

namespace platform {

// Makes `folder` (its parent must exist) with mode 0700, or accepts an existing one only when it
// is a real folder (not a link) owned by this user; an own folder others may enter is closed.
// Returns whether it can be used: a folder in a shared place such as the temporary folder that
// someone else made, or a link put there, is refused. Never throws.
[[nodiscard]] bool make_private_folder(const std::filesystem::path& folder) noexcept;

} // namespace platform
