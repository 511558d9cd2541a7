#pragma once

#include "suite/photo_markers.hpp"

#include <array>
#include <string_view>

namespace ortelo {

// The program's version, shown in the run log and the About dialog.
inline constexpr std::string_view APP_VERSION = "1.36";

// Suffixes (lower case) of the photo files Ortelo takes.
inline constexpr std::array<std::string_view, 7> IMAGE_EXTENSIONS = {
    ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".heif"};

// Suffixes (lower case) that the main window's image count takes: the photo suffixes and six raw
// camera formats that a run does not process.
inline constexpr std::array<std::string_view, 13> IMAGE_EXTS = {
    ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".heif", ".dng", ".cr2", ".nef", ".arw", ".raf", ".rw2"};

// The XMP-photoshop:Instructions text that keeps a photo out of the AI analysis.
inline constexpr std::string_view AI_SKIP_MARKER = suite::AI_SKIP_MARKER;

// Returns whether a file name's suffix, lower-cased, is one of IMAGE_EXTENSIONS.
[[nodiscard]] bool has_image_extension(std::string_view file_name) noexcept;

// Returns whether a file name's suffix, lower-cased, is one of IMAGE_EXTS.
[[nodiscard]] bool has_count_extension(std::string_view file_name) noexcept;

} // namespace ortelo
