#pragma once

#include <filesystem>

namespace platform {

// Returns whether the file system refuses writing `path` for its mode or its mount ("read-only
// file system"); a path that does not exist is not called read-only.
[[nodiscard]] bool refuses_writing(const std::filesystem::path& path) noexcept;

} // namespace platform
