#pragma once

#include <filesystem>
#include <string>

namespace suite {

// Returns the one text by which every program keys a photo: the path made absolute (against the
// current folder), lexically normal ("." and ".." removed, separators collapsed), without a
// trailing separator except for the root. Links are not resolved.
[[nodiscard]] std::string normalise_path(const std::filesystem::path& path);

} // namespace suite
