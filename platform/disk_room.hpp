#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

// Returns whether the file system that holds `path` (a file or a folder; a path that does not exist
// yet is judged by its nearest existing folder) has no room left for a write of `needed_bytes`: less
// free space than that, than `path`'s own size when it is a regular file (a rewrite makes a new copy
// of it) and than one block, or no free file entry. Space reserved for root counts as free only for
// root. False when the file system cannot say.
[[nodiscard]] bool disk_is_full(const std::filesystem::path& path, std::uintmax_t needed_bytes = 0) noexcept;

} // namespace platform
