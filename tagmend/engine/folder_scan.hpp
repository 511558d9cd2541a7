#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tagmend {

// The lower-case file suffixes that count as images.
inline constexpr std::array<std::string_view, 11> IMAGE_EXTENSIONS{
    ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".heif", ".dng", ".cr2", ".nef", ".arw"};

// Returns whether a file name's suffix (from its last dot, compared in lower case; a name that
// is only a dot and a suffix has none) is one of IMAGE_EXTENSIONS.
[[nodiscard]] bool has_image_suffix(const std::filesystem::path& name);

// Lists the image files of a folder as path texts that begin with the folder's path key
// (suite::normalise_path), so they match the keys of the cache and of ExifTool's answers. With
// `include_subfolders`, each folder's images come before those of its subfolders, which are
// visited depth-first in listing order; links to folders are not followed; folders that cannot
// be listed are skipped. Without it, the regular files of the folder itself. Listing order, no
// sorting; a missing or unreadable folder gives an empty list. Never throws for such folders.
[[nodiscard]] std::vector<std::string> scan_images(const std::filesystem::path& folder, bool include_subfolders);

} // namespace tagmend
