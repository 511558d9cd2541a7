/*
 * Pixel arithmetic for the POI preview: which third a click falls in and how large a picture is
 * drawn, worked out from the arguments alone.
 */
#include "ortelo/ui/poi_preview_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ortelo::ui {

int click_direction(int x, int width) noexcept
{
    const int left_limit = width / 3;
    // Multiplying before dividing limits rounding: width 100 gives limits 33 and 66, so 33 to 66
    // is the middle.
    const int right_limit = 2 * width / 3;
    if (x < left_limit) {
        return -1;
    }
    if (x > right_limit) {
        return 1;
    }
    return 0;
}

std::pair<int, int> fit_within(int image_w, int image_h, int box_w, int box_h) noexcept
{
    if (image_w <= 0 || image_h <= 0) {
        return {1, 1};
    }
    if (image_w <= box_w && image_h <= box_h) {
        return {image_w, image_h};
    }
    // The smaller ratio fits both sides: 400 x 300 in 200 x 200 takes 0.5, giving 200 x 150.
    const double scale = std::min(static_cast<double>(box_w) / image_w, static_cast<double>(box_h) / image_h);
    const int width = std::max(1, static_cast<int>(std::lround(image_w * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image_h * scale)));
    return {std::min(width, std::max(box_w, 1)), std::min(height, std::max(box_h, 1))};
}

} // namespace ortelo::ui
