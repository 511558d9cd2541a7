#include "ortelo/ui/filmstrip_picture.hpp"

#include <glib.h>

#include <cstring>
#include <memory>

namespace ortelo::ui {

FilmstripPixels filmstrip_pixels(const vips::VImage& image, int width, int height)
{
    vips::VImage picture = image;
    const auto kind = picture.interpretation();
    if (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_B_W) {
        picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (picture.format() != VIPS_FORMAT_UCHAR) {
        picture = picture.cast(VIPS_FORMAT_UCHAR);
    }
    if (picture.bands() == 2) {
        picture = picture.extract_band(0);  // grey with alpha: the grey alone
    } else if (picture.bands() > 4) {
        picture = picture.extract_band(0, vips::VImage::option()->set("n", 4));
    }
    const double hscale = static_cast<double>(width) / picture.width();
    const double vscale = static_cast<double>(height) / picture.height();
    picture = picture.resize(hscale, vips::VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (picture.width() != width || picture.height() != height) {
        // Rounding can leave a pixel more or less: cut or repeat the edge to the exact size.
        picture = picture.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    std::size_t size = 0;
    const std::unique_ptr<void, decltype(&g_free)> memory(picture.write_to_memory(&size), &g_free);
    FilmstripPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = picture.bands();
    pixels.bytes.resize(size);
    std::memcpy(pixels.bytes.data(), memory.get(), size);
    return pixels;
}

} // namespace ortelo::ui
