#pragma once

#include <vips/vips8>

#include <string>

namespace ortelo {

// Returns the photo decoded, turned upright and reduced with the Lanczos filter to fit within
// 300 x 300 pixels keeping its aspect ratio (a smaller photo keeps its size), held in memory so
// it stays valid without the file; a HEIF photo whose own thumbnail cannot be read comes from its
// main image. Throws suite::ImageRefused for a file the image library refuses to decode (not a
// photo, too many pixels: never corrupt), vips::VError when the photo cannot be decoded.
[[nodiscard]] vips::VImage make_filmstrip_image(const std::string& filepath);

} // namespace ortelo
