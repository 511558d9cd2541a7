#pragma once

#include <filesystem>

namespace suite {

// Returns whether the file system says nothing exists at `path` (no such entry, or a part of the
// path is not a folder). An error that keeps it from saying (no permission, an I/O error) does not
// make the photo missing: rows of the shared cache are dropped only for photos known to be gone.
[[nodiscard]] bool photo_missing(const std::filesystem::path& path) noexcept;

} // namespace suite
