#pragma once

#include <vips/vips8>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace suite {

// Width at or below which a JPEG's embedded preview is tried first.
inline constexpr int PREVIEW_MAX_WIDTH = 400;

// JPEG quality of a thumbnail made from the embedded preview, and from the photo itself.
inline constexpr int PREVIEW_QUALITY = 78;
inline constexpr int DECODE_QUALITY = 80;

// Which way a thumbnail was made.
enum class ThumbnailStrategy {
    embedded_preview,  // a preview the photo's own metadata names (EXIF thumbnail, MPF preview, HEIF thumbnail)
    reduced_jpeg,      // the JPEG decoded at 1/2, 1/4 or 1/8 scale
    full_decode,       // the photo decoded at full size (every other format)
};

// A thumbnail: JPEG bytes without metadata, upright, at most the asked width, never enlarged.
struct Thumbnail {
    std::string jpeg;
    int width = 0;
    int height = 0;
    ThumbnailStrategy strategy = ThumbnailStrategy::full_decode;
};

// How the generator treats damaged photos.
struct ThumbnailOptions {
    // Decode a photo whose data ends early, the missing part filled, instead of refusing it.
    bool accept_truncated = false;
};

// Returns the photo's EXIF orientation (1 to 8) from its header, without decoding pixels; 1
// when there is none or it cannot be read, and always for HEIF, which its decoder turns upright.
[[nodiscard]] int get_orientation(const std::string& filepath) noexcept;

// Returns the image turned upright for an EXIF orientation: all eight values, mirrored ones
// included, by exact quarter turns and flips; other values leave it as it is.
[[nodiscard]] vips::VImage apply_orientation(const vips::VImage& image, int orientation);

// Returns the image in a form the JPEG encoder takes: alpha dropped (not blended), CMYK turned
// into sRGB through the photo's own profile (a generic CMYK profile when it has none), 16-bit and
// floating-point samples brought to 8 bits, palette images as RGB; grey stays grey.
[[nodiscard]] vips::VImage jpeg_ready(const vips::VImage& image);

// Why generate_thumbnail made no thumbnail.
enum class ThumbnailFailure {
    none,     // a thumbnail was made
    damaged,  // missing, unreadable or damaged photo, or a width below 1
    refused,  // not a photo the suite decodes, or more pixels than the image library allows: never corrupt
};

// Makes the thumbnail of a photo at most `width` pixels wide, by the cheapest way that works,
// the file's type judged by its content: for a JPEG and widths up to PREVIEW_MAX_WIDTH a preview
// its own metadata names (the EXIF thumbnail or an MPF preview; quality 78), else the JPEG decoded
// at a reduced scale of at least twice the width; for a HEIF file its own HEIF thumbnail when it
// is at least `width` wide (quality 78); else the whole photo (quality 80). A preview whose aspect
// differs from the photo's, or that cannot be decoded, is passed over for the next way. A raw
// camera file (is_raw_camera_file) that is TIFF-based by content is never decoded itself: its
// thumbnail comes from its largest embedded preview that decodes (quality 78), turned by its
// orientation; without one there is no thumbnail and the failure is `refused`, never `damaged`;
// a raw name on other content that is no photo is refused too. The result
// is turned upright by the photo's orientation and reduced with the bilinear filter to exactly
// `width` x max(1, floor(height * width / its width)) when wider. Returns nothing when no way
// works, and then tells why through `failure` when given. Safe from any thread.
[[nodiscard]] std::optional<Thumbnail> generate_thumbnail(const std::string& filepath, int width,
                                                          const ThumbnailOptions& options = {},
                                                          ThumbnailFailure* failure = nullptr) noexcept;

// Makes the thumbnails of one photo at each of `widths`, as generate_thumbnail would one by one,
// reading the photo's header, orientation and previews once, and decoding it once for the widths
// that share a decode small enough to hold: a JPEG's narrower widths are reduced from the decode
// of its widest (of at most 16 MiB), which is at least twice as wide as each of them, so their
// pixels may differ slightly from generate_thumbnail's; sizes, ways and failures do not. Returns
// one entry per width, in order; tells why each missing one failed through `failures` (one per
// width) when given. Safe from any thread.
[[nodiscard]] std::vector<std::optional<Thumbnail>> generate_thumbnails(const std::string& filepath,
                                                                      std::span<const int> widths,
                                                                      const ThumbnailOptions& options = {},
                                                                      std::vector<ThumbnailFailure>* failures =
                                                                          nullptr) noexcept;

} // namespace suite
