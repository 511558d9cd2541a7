#include "ortelo/core/ai_image.hpp"

#include "suite/thumbnails/image_library.hpp"

#include <openssl/evp.h>
#include <vips/vips8>

#include <algorithm>
#include <memory>

namespace ortelo {

namespace {

// Returns an image library message without the line break at its end.
std::string message_of(const std::exception& error)
{
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? std::string{"the image could not be processed"} : text;
}

// Returns the image as 8-bit sRGB with three bands (alpha dropped, grey spread to RGB).
vips::VImage to_rgb8(vips::VImage image)
{
    const bool has_alpha = image.has_alpha();
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (has_alpha || image.bands() > 3) {
        image = image.extract_band(0, vips::VImage::option()->set("n", std::min(3, image.bands())));
    }
    if (image.bands() == 1) {
        image = image.bandjoin({image, image});
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.cast(VIPS_FORMAT_UCHAR);
    }
    return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

AiImage prepare_ai_image(const std::filesystem::path& filepath, int max_px)
{
    try {
        suite::ensure_image_library();
    } catch (const std::runtime_error&) {
        throw AiImageUnreadable{"the image library could not start"};
    }
    const int limit = std::max(1, max_px);
    vips::VImage decoded;
    try {
        // Shrink-on-load, never enlarging, stored pixel order (no EXIF rotation); decoding is
        // forced here so a damaged file fails as unreadable.
        decoded = suite::shrink_photo(filepath.string(), limit,
                                      {.height = limit, .upright = false, .fail_on = VIPS_FAIL_ON_TRUNCATED});
    } catch (const vips::VError& error) {
        throw AiImageUnreadable{message_of(error)};
    }
    try {
        const vips::VImage rgb = to_rgb8(decoded);
        void* buffer = nullptr;
        std::size_t size = 0;
        rgb.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", 85)->set("strip", true));
        // libvips hands over a GLib allocation; it is freed however this block ends.
        const std::unique_ptr<void, decltype(&g_free)> owned_buffer{buffer, &g_free};
        AiImage image;
        image.jpeg.assign(static_cast<const char*>(owned_buffer.get()), size);
        image.width = rgb.width();
        image.height = rgb.height();
        return image;
    } catch (const vips::VError& error) {
        suite::clear_image_errors();
        throw AiImageNotEncodable{message_of(error)};
    }
}

std::string jpeg_data_url(const std::string& jpeg)
{
    std::string encoded(4 * ((jpeg.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<int>(jpeg.size()));
    encoded.resize(static_cast<std::size_t>(std::max(0, length)));
    return "data:image/jpeg;base64," + encoded;
}

} // namespace ortelo
