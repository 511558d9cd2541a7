#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vistaro {

// The file suffixes (lower case) that the photo browser shows as photos.
inline constexpr std::array<std::string_view, 7> IMAGE_EXTENSIONS{".jpg",  ".jpeg", ".png", ".tif",
                                                                  ".tiff", ".heic", ".heif"};

// Lists the photo files of `folder` as path keys (absolute, lexically normal), in listing order:
// the folder's own files, and with `include_subfolders` those of the whole tree, each folder's
// files before its subfolders'; a folder inside the tree that cannot be listed is passed over.
// A suffix counts in any case; a name that is only a suffix (".jpg") is no photo. A path that is
// not a folder gives an empty list. Throws std::filesystem::filesystem_error when the folder
// itself exists but cannot be listed.
[[nodiscard]] std::vector<std::string> scan_images(const std::filesystem::path& folder, bool include_subfolders);

} // namespace vistaro
