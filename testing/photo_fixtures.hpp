#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vips/vips8>

namespace testing_kit {

// File format of a fixture photo.
enum class PhotoFormat { Jpeg, Png, Tiff, Heic };

// Colour channels of a fixture photo's pixels.
enum class PixelLayout { Rgb, RgbAlpha, Grey, GreyAlpha };

// A quarter of an image.
enum class Quadrant { TopLeft, TopRight, BottomRight, BottomLeft };

// A position in signed decimal degrees (south and west negative).
struct GpsPosition {
    double latitude = 0.0;
    double longitude = 0.0;
};

// One ExifTool assignment, written with exactly this value text, e.g. {"IPTC:City", "Zürich"}.
// Assigning a list tag several times adds one item each time.
struct TagAssignment {
    std::string tag{};
    std::string value{};
};

// What a fixture photo looks like and carries.
//
// Pixels: mid grey with a marker in the top-left quadrant of the upright picture (red, or
// dark in grey layouts). With an orientation the stored pixels are turned the other way, so
// any viewer that honours the EXIF orientation shows width x height with the marker top left.
// HEIC is the exception, as with camera files: its decoder already gives the upright picture,
// so its pixels are stored upright and the EXIF orientation must not be applied again.
struct PhotoSpec {
    PhotoFormat format = PhotoFormat::Jpeg;
    int width = 64;                        // upright width in pixels (at least 2)
    int height = 48;                       // upright height in pixels (at least 2)
    bool marker = true;                    // false: plain grey
    PixelLayout layout = PixelLayout::Rgb; // alpha (opaque) and 16 bits need PNG or TIFF
    int bit_depth = 8;                     // 8 or 16
    bool palette = false;                  // PNG with a colour palette
    std::optional<GpsPosition> gps{};       // EXIF GPS with N/S and E/W references
    std::optional<int> orientation{};       // EXIF orientation 1..8
    bool exif_thumbnail = false;           // JPEG only: a small JPEG of the stored pixels in IFD1
    std::vector<TagAssignment> tags{};      // further tags, values arrive byte for byte
    bool iptc_latin1 = false;              // IPTC in legacy Latin-1, without a coded character set
    bool iptc_unmarked_utf8 = false;       // IPTC bytes in UTF-8 but without the coded character set
};

// Starts libvips through the suite's one image-library start (thread-safe); later calls do nothing.
// Throws std::runtime_error when libvips cannot start.
void start_vips();

// Writes a real photo `folder / file_name` as the PhotoSpec describes (libvips for the pixels, the real
// ExifTool for the tags, in one run); returns its path. Throws std::invalid_argument for a
// PhotoSpec the format cannot hold and std::runtime_error with ExifTool's or libvips' message
// when writing fails.
std::filesystem::path make_photo(const std::filesystem::path& folder, const std::string& file_name,
                                 const PhotoSpec& spec = {});

// Returns a photo as another program leaves it, for checking that a marker write changes nothing
// else: "Credit Jane." in the XMP Instructions, a city of 58 bytes whole in XMP and cut to 32 bytes in
// IPTC, a country and a description in XMP only, and the keyword "golden_hour" in both copies.
[[nodiscard]] PhotoSpec credited_photo();

// Returns the bytes of a JPEG without metadata holding the fixture picture (grey, marker in the
// top-left quadrant) of `width` x `height` upright, its pixels stored turned the other way for
// `orientation` (1 to 8), as a camera stores its previews. Throws std::invalid_argument for sides
// below 2, std::runtime_error when libvips cannot encode.
[[nodiscard]] std::string marker_jpeg(int width, int height, int orientation = 1);

// Returns whether libvips can write HEIC here (tried once, then remembered).
[[nodiscard]] bool heic_encoding_available();

// Returns the quadrant of the image whose colour stands apart from the other three (the
// fixture marker), or nothing when none does. Looks at the pixels as they are, no rotation.
[[nodiscard]] std::optional<Quadrant> find_marker(const vips::VImage& image);

// Loads an image file with libvips and returns find_marker of its pixels as decoded
// (no EXIF rotation applied).
[[nodiscard]] std::optional<Quadrant> find_marker(const std::filesystem::path& file);

} // namespace testing_kit
