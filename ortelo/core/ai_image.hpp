#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ortelo {

// A photo that could not be opened or decoded (missing, unreadable, damaged, unknown format).
class AiImageUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A photo that was decoded but could not be turned into the JPEG sent to the service.
class AiImageNotEncodable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reduced photo sent to the vision service.
struct AiImage {
    std::string jpeg;  // JPEG bytes, quality 85, 8-bit RGB, no metadata
    int width = 0;
    int height = 0;
};

// Decodes the photo completely and shrinks it (never enlarges it) so neither side exceeds
// `max_px`, keeping the aspect ratio, without applying the EXIF orientation; any source (16-bit,
// grey, alpha, palette, CMYK) becomes 8-bit RGB (alpha dropped) and is encoded as JPEG quality 85.
// Throws AiImageUnreadable when the file cannot be opened or decoded, AiImageNotEncodable when
// the conversion or the encoding fails (the message is the image library's text), and
// suite::ImageRefused, untouched, for a file the image library refuses to decode (not a photo,
// too many pixels).
[[nodiscard]] AiImage prepare_ai_image(const std::filesystem::path& filepath, int max_px);

// Returns "data:image/jpeg;base64," followed by the standard Base64 text of the JPEG bytes.
[[nodiscard]] std::string jpeg_data_url(const std::string& jpeg);

} // namespace ortelo
