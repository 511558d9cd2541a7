#pragma once

#include <chrono>

namespace ortelo::ui {

// Frames of a card's zoom animation.
inline constexpr int ANIM_STEPS = 6;
// Time between two frames of a zoom animation.
inline constexpr std::chrono::milliseconds ANIM_DELAY{18};

// A size in pixels.
struct PixelSize {
    int width = 0;
    int height = 0;

    // Compares both sides.
    bool operator==(const PixelSize&) const = default;
};

// Returns the zoom-in scale of frame `step` (0 .. ANIM_STEPS - 1): 0.3 + 0.7 t², t = (step + 1) / ANIM_STEPS.
[[nodiscard]] double zoom_in_scale(int step) noexcept;

// Returns the zoom-out scale of frame `step`: 1.0 - 0.7 t², t as for zoom_in_scale.
[[nodiscard]] double zoom_out_scale(int step) noexcept;

// Returns the area a drawing on a canvas of `canvas` pixels fits into: at least 100 x 60.
[[nodiscard]] PixelSize drawing_area(PixelSize canvas) noexcept;

// Returns the box of a zoom frame at `scale` of `area`: each side the scaled side truncated, at least 10.
[[nodiscard]] PixelSize zoom_box(PixelSize area, double scale) noexcept;

// Returns the size of `image` fitted inside `box`: aspect kept (the other side rounded to the
// nearest pixel), never larger than the image, at least 1 x 1.
[[nodiscard]] PixelSize fit_inside(PixelSize image, PixelSize box) noexcept;

} // namespace ortelo::ui
