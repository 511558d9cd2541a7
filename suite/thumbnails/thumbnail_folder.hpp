#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace suite {

// The name of the thumbnail folder in the data folder.
inline constexpr const char* THUMBNAIL_FOLDER_NAME = "thumbcache";

// The name of the fallback thumbnail folder in the temporary folder.
inline constexpr const char* FALLBACK_THUMBNAIL_FOLDER_NAME = "ortelo_thumbcache";

// Returns the thumbnail folder: "thumbcache" in `data_folder`, made (mode 0700) when missing;
// when that cannot be made, "ortelo_thumbcache" in the temporary folder, used only when it is a
// real folder (not a link) owned by this user and closed to others (made with mode 0700; an
// own folder open to others is closed). Returns nothing when neither can be used.
[[nodiscard]] std::optional<std::filesystem::path> thumbnail_folder(const std::filesystem::path& data_folder);

// Deletes a thumbnail file, but only one directly inside `folder` whose name has the thumbnail
// form (is_thumbnail_file_name); returns whether a file was deleted. Never throws.
bool remove_thumbnail_file(const std::filesystem::path& folder, const std::filesystem::path& thumb_path) noexcept;

// Writes the bytes to a new private file beside `target` and renames it over `target`, so a
// reader sees the old file or the new one whole; returns whether it worked (no file is left
// behind when it did not). A thumbnail can always be made again, so the bytes are not forced to
// disk: the rename alone keeps every reader safe. Never throws.
bool write_thumbnail_file(const std::filesystem::path& target, std::string_view bytes) noexcept;

} // namespace suite
