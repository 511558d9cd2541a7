/*
 * Computes the sizes and scales of the card drawings, with lower limits that keep every side
 * positive even for a tiny canvas or box.
 */
#include "ortelo/ui/ai_window/card_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ortelo::ui {
namespace {

// Returns the progress of frame `step`.
double progress(int step) noexcept
{
    return static_cast<double>(step + 1) / ANIM_STEPS;
}

} // namespace

// Step 0 gives t = 1/6 and a scale of about 0.32; step 5 gives t = 1 and exactly 1.0.
double zoom_in_scale(int step) noexcept
{
    const double t = progress(step);
    return 0.3 + 0.7 * t * t;
}

double zoom_out_scale(int step) noexcept
{
    const double t = progress(step);
    return 1.0 - 0.7 * t * t;
}

PixelSize drawing_area(PixelSize canvas) noexcept
{
    return {std::max(canvas.width, 100), std::max(canvas.height, 60)};
}

PixelSize zoom_box(PixelSize area, double scale) noexcept
{
    return {std::max(10, static_cast<int>(area.width * scale)), std::max(10, static_cast<int>(area.height * scale))};
}

PixelSize fit_inside(PixelSize image, PixelSize box) noexcept
{
    if (image.width <= 0 || image.height <= 0) {
        return {1, 1};
    }
    if (image.width <= box.width && image.height <= box.height) {
        return image;
    }
    // The tighter side decides: 4000 x 3000 in 200 x 100 gives min(0.05, 0.0333) and so 133 x 100.
    const double ratio = std::min(static_cast<double>(box.width) / image.width,
                                  static_cast<double>(box.height) / image.height);
    // The lower limit matters for long, thin images: 10000 x 10 in 100 x 100 would round to a
    // height of 0.
    const auto side = [ratio](int length, int limit) {
        return std::clamp(static_cast<int>(std::lround(length * ratio)), 1, std::max(1, limit));
    };
    return {side(image.width, box.width), side(image.height, box.height)};
}

} // namespace ortelo::ui
