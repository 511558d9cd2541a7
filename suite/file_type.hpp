#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suite {

// What a file holds, judged by its first bytes, never by its name.
enum class FileType {
    jpeg,     // FF D8 FF
    png,      // the PNG signature
    tiff,     // classic TIFF, either byte order
    bigtiff,  // 64-bit TIFF, either byte order
    heif,     // an ISO base media file whose brands name a HEIF image (HEIC, HEIF, AVIF)
    other,    // anything else: video, documents, text, empty files
};

// How many leading bytes file_type_of_bytes needs to judge every type.
inline constexpr std::size_t FILE_TYPE_HEAD_BYTES = 64;

// Returns the type that the leading bytes of a file show (fewer bytes than FILE_TYPE_HEAD_BYTES
// are fine: a short file is judged by what it has).
[[nodiscard]] FileType file_type_of_bytes(std::string_view head) noexcept;

// Returns the first `count` bytes of the regular file at `filepath`, all of it when it is shorter;
// nothing when it is not a regular file or cannot be opened or read. Safe on any thread.
[[nodiscard]] std::optional<std::string> file_head(const std::string& filepath, std::size_t count) noexcept;

// Returns the type of the file at `filepath` from its first bytes; nothing when it cannot be
// opened or read. Reads at most FILE_TYPE_HEAD_BYTES bytes; safe on any thread.
[[nodiscard]] std::optional<FileType> file_type_of(const std::string& filepath) noexcept;

// Returns whether the file at `filepath` is HEIF (HEIC, HEIF, AVIF) by its content, whatever its
// name; false when it cannot be read.
[[nodiscard]] bool is_heif_file(const std::string& filepath) noexcept;

// Suffixes (lower case) of the raw camera files the suite knows. Such a file is never decoded by
// the image library: its pictures are the previews embedded in it.
inline constexpr std::string_view RAW_CAMERA_SUFFIXES[] = {".dng", ".cr2", ".nef", ".arw", ".raf", ".rw2"};

// Returns whether the file name ends in one of RAW_CAMERA_SUFFIXES, in any case. The name only
// says which pictures a raw file offers; its type still comes from its content.
[[nodiscard]] bool is_raw_camera_file(const std::string& filepath);

// Returns whether the type is one of the photo formats the suite reads (all but `other`).
[[nodiscard]] constexpr bool is_photo_type(FileType type) noexcept
{
    return type != FileType::other;
}

} // namespace suite
