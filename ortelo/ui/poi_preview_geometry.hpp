#pragma once

#include <utility>

namespace ortelo::ui {

// Returns where a click at `x` on a preview `width` pixels wide leads: -1 in the left third (left
// of width/3), +1 in the right third (right of 2*width/3), 0 in the middle third, both limits
// included.
[[nodiscard]] int click_direction(int x, int width) noexcept;

// Returns the size of an `image_w` x `image_h` picture shrunk to fit within `box_w` x `box_h`,
// aspect kept, never enlarged, at least 1 x 1.
[[nodiscard]] std::pair<int, int> fit_within(int image_w, int image_h, int box_w, int box_h) noexcept;

} // namespace ortelo::ui
