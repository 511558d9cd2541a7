#include "ortelo/ui/filmstrip_layout.hpp"

#include <algorithm>
#include <cmath>

namespace ortelo::ui {

ThumbnailPlace place_thumbnail(int canvas_h, int orig_w, int orig_h, int x) noexcept
{
    ThumbnailPlace p;
    p.canvas_height = canvas_h < 40 ? FILMSTRIP_FALLBACK_HEIGHT : canvas_h;
    p.height = p.canvas_height - 8;
    const double scale = static_cast<double>(p.height) / std::max(orig_h, 1);
    p.width = std::max(1, static_cast<int>(static_cast<double>(orig_w) * scale));
    p.x = x;
    p.cy = p.canvas_height / 2;
    const int half_h = p.height / 2;
    p.frame_left = x - 2;
    p.frame_top = p.cy - half_h - 2;
    p.frame_right = x + p.width + 2;
    p.frame_bottom = p.cy + half_h + 2;
    p.centre_x = x + p.width / 2;
    p.total_width = x + p.width + FILMSTRIP_GAP;
    return p;
}

ScrollStep filmstrip_scroll_step(double x, double target) noexcept
{
    const double diff = target - x;
    if (std::abs(diff) < 1.0) {
        return {target, false};
    }
    return {x + diff * 0.2, true};
}

} // namespace ortelo::ui
