#pragma once

#include <string>
#include <vector>

namespace suite {

// Largest embedded preview raw_previews hands out, in bytes.
inline constexpr std::size_t RAW_PREVIEW_MAX_BYTES = 64 * 1024 * 1024;

// One picture embedded in a raw camera file.
struct RawPreview {
    std::string bytes;  // the picture's file bytes (JPEG, or TIFF for an uncompressed preview)
    int width = 0;      // as stored, in pixels
    int height = 0;     // as stored, in pixels
};

// What a raw camera file offers for showing it.
struct RawPictures {
    std::vector<RawPreview> previews;  // largest (in pixels) first; empty: the file embeds none
    int orientation = 1;               // the file's EXIF orientation, 1 to 8 (1 when it has none)
};

// Reads the embedded previews and the orientation of the raw camera file at `filepath` through
// exiv2 (the file's structure only, no pixel decoded). Previews that are empty, larger than
// RAW_PREVIEW_MAX_BYTES or cannot be read are left out. Throws std::runtime_error when the file is
// not a TIFF-based photo by its content (never handed to exiv2 then) or exiv2 cannot read its
// structure. Safe from any thread.
[[nodiscard]] RawPictures raw_previews(const std::string& filepath);

} // namespace suite
