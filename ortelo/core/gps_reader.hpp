#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ortelo {

// A position: (latitude, longitude) in signed decimal degrees, north and east positive.
using Position = std::pair<double, double>;

// Returns the photo's GPS position from its EXIF data, or nothing when it has none. The type comes
// from the file's content, never its name: JPEG, PNG and TIFF go to exiv2 (only when exiv2 too
// takes them for a still image), HEIF to libheif; a photo exiv2 cannot open (BigTIFF among them)
// is read through ExifTool. Video, documents and other formats give no position. A coordinate
// that is not a finite number (a zero denominator) or out of range (|latitude| > 90,
// |longitude| > 180) gives no position. A file that cannot be opened, that no reader knows, or
// whose EXIF block is malformed, is handed to _flag_corrupt; a photo is never called corrupt only
// because exiv2 cannot open it.
// Never throws; keeps no state between calls; safe on any thread.
[[nodiscard]] std::optional<Position> extract_gps(const std::string& filepath) noexcept;

// Returns degrees + minutes / 60 + seconds / 3600 from the first three values of `dms` (later
// ones ignored), negated when `ref` is exactly "S" or "W". Throws std::invalid_argument when
// `dms` has fewer than three values.
[[nodiscard]] double _dms_to_decimal(const std::vector<double>& dms, std::string_view ref);

} // namespace ortelo
