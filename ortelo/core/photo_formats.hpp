#pragma once

#include <string_view>

namespace ortelo {

// Returns whether a photo's format holds no IPTC (HEIC, HEIF, AVIF): ExifTool writes their XMP
// and EXIF but skips IPTC, so readers take the XMP copy of a field. Decided by ExifTool's
// FileType when known, else by the file's content (never its name).
[[nodiscard]] bool lacks_iptc(std::string_view file_type, std::string_view path) noexcept;

} // namespace ortelo
