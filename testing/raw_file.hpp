#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_kit {

// One JPEG preview embedded in a synthetic raw file.
struct RawPreviewSpec {
    int width = 160;   // upright width in pixels (at least 2)
    int height = 120;  // upright height in pixels (at least 2)
};

// What a synthetic raw camera file holds. It is laid out as the TIFF-based raw formats are
// (little-endian TIFF): IFD0 is the sensor data, an 8- or 16-bit colour-filter mosaic of the
// camera's make and model, either uncompressed (readable by any TIFF decoder as a grey picture
// without the marker) or under a camera maker's own compression that general decoders refuse; the first preview is the thumbnail of IFD1 and the others sit in sub-IFDs of IFD0, each
// a JPEG named by JPEGInterchangeFormat as cameras store them, showing the fixture picture (grey
// with a red marker in the top-left quadrant of the upright picture), its pixels stored turned the
// other way for the orientation.
struct RawSpec {
    int sensor_width = 96;                 // mosaic width in pixels (at least 2)
    int sensor_height = 64;                // mosaic height in pixels (at least 2)
    std::optional<int> orientation{};      // IFD0 Orientation 1..8; nothing: no tag
    std::vector<RawPreviewSpec> previews{}; // embedded previews; empty: none
    int sensor_bits = 8;                   // bits per mosaic site: 8 or 16 (little-endian)
    bool compressed = false;               // the mosaic under the maker compression 34713, half its plain size
};

// Writes the synthetic raw file `folder / file_name` (any name: ".dng", ".NEF", ...) and returns
// its absolute path. Throws std::invalid_argument for sides below 2, sensor bits other than 8 or
// 16 or an orientation outside 1..8, std::runtime_error when it cannot be written.
std::filesystem::path make_raw_file(const std::filesystem::path& folder, const std::string& file_name,
                                    const RawSpec& spec = {});

} // namespace testing_kit
