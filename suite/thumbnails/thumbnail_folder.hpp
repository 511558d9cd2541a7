#pragma once

#include <chrono>
#include <cstddef>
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

// How a write of a thumbnail file ended.
struct ThumbnailWrite {
    int error = 0;  // the errno of the step that failed (ENOSPC: the disk is full); 0 when the file is in place

    // Returns whether the file is in place.
    explicit operator bool() const noexcept { return error == 0; }
};

// Writes the bytes, a whole JPEG as the generator made it, to a new private file beside `target`
// (named is_unfinished_thumbnail_name), seals it with them (seal_thumbnail_file) and renames it
// over `target`, so a reader sees the old file or the new one whole; returns whether it worked
// and, when not, why (no file is left behind then; a writer killed meanwhile leaves it, see
// remove_unfinished_thumbnails). A thumbnail can always be made again, so the bytes are not
// forced to disk: the rename keeps every reader safe, and the seal tells a file that lost its
// bytes in a crash. A seal that cannot be set leaves the file unsealed. Never throws.
ThumbnailWrite write_thumbnail_file(const std::filesystem::path& target, std::string_view bytes) noexcept;

// Returns whether the bytes are a whole JPEG: its start-of-image marker first, its end-of-image
// marker last, and every coded block read by the JPEG decoder without a fault or a warning.
// Empty files, other data and a file cut short are not, also when its end marker was written
// after the cut. Never throws.
[[nodiscard]] bool is_whole_jpeg(std::string_view bytes) noexcept;

// Returns whether `bytes`, read from the open thumbnail file `fd`, are a whole JPEG: the file is
// sealed with exactly these bytes (sealed_with), or else they decode whole (is_whole_jpeg).
// Never throws.
[[nodiscard]] bool is_whole_thumbnail(int fd, std::string_view bytes) noexcept;

// Returns whether `file` is a regular file holding a whole JPEG (is_whole_thumbnail); false when
// it is missing, unreadable or changes while it is read. Never throws.
[[nodiscard]] bool is_whole_jpeg_file(const std::filesystem::path& file) noexcept;

// Returns whether `name` has the form of the file write_thumbnail_file writes before its rename:
// a thumbnail file name (is_thumbnail_file_name), ".", six letters or digits and ".tmp".
[[nodiscard]] bool is_unfinished_thumbnail_name(std::string_view name) noexcept;

// Removes from `folder` the files of write_thumbnail_file that writers killed before their rename
// left (is_unfinished_thumbnail_name, directly in the folder): each only when no process holds
// it open and it has not changed for platform::UNFINISHED_FILE_SETTLE before `now`, so one that
// this or another program is still writing stays. Returns how many it removed. Never throws.
std::size_t remove_unfinished_thumbnails(const std::filesystem::path& folder,
                                          std::chrono::system_clock::time_point now) noexcept;

} // namespace suite
