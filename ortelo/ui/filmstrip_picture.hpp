#pragma once

#include <cstdint>
#include <vector>

#include <vips/vips8>

#include "tk/photo_image.hpp"

namespace ortelo::ui {

// Pixels ready for a Tk photo image: 8-bit grey, RGB or RGBA rows, tightly packed.
struct FilmstripPixels {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    int channels = 3;

    // Returns a view of the pixels for tk::PhotoImage::put.
    [[nodiscard]] tk::PixelView view() const noexcept { return {bytes, width, height, channels, 0}; }
};

// Returns `image` (already upright) resized with the Lanczos filter to exactly `width` x `height`
// pixels, as 8-bit sRGB (or grey), with its alpha band when it has one. Throws vips::VError when
// the image cannot be processed.
[[nodiscard]] FilmstripPixels filmstrip_pixels(const vips::VImage& image, int width, int height);

} // namespace ortelo::ui
