#pragma once

namespace ortelo::ui {

// Space between thumbnails and before the first, in pixels.
inline constexpr int FILMSTRIP_GAP = 4;
// Canvas height used while the canvas reports less than 40 pixels (not laid out yet).
inline constexpr int FILMSTRIP_FALLBACK_HEIGHT = 200;

// Where one thumbnail goes on the strip and what the strip becomes with it.
struct ThumbnailPlace {
    int width = 1;        // the scaled width, at least 1
    int height = 0;       // the scaled height: the canvas height less 8
    int x = 0;            // left edge of the picture
    int cy = 0;           // vertical centre of the picture
    int frame_left = 0;   // frame rectangle, 2 pixels outside the picture
    int frame_top = 0;
    int frame_right = 0;
    int frame_bottom = 0;
    int centre_x = 0;     // where the picture's centre is placed
    int total_width = 0;  // the strip's scroll width after this thumbnail
    int canvas_height = 0;  // the height the thumbnail was laid out for (after the fallback)
};

// Returns the place of a thumbnail of `orig_w` x `orig_h` pixels on a canvas reporting
// `canvas_h` pixels of height, after thumbnails that end at `x` (their widths and gaps plus the
// leading gap; FILMSTRIP_GAP for the first one).
[[nodiscard]] ThumbnailPlace place_thumbnail(int canvas_h, int orig_w, int orig_h, int x) noexcept;

// One animation frame of the strip's scroll offset.
struct ScrollStep {
    double x = 0;       // the new offset
    bool more = false;  // another frame is needed
};

// Returns the next offset moving from `x` towards `target`: a fifth of the remaining distance, or
// the target itself (and no further frame) once less than a pixel remains.
[[nodiscard]] ScrollStep filmstrip_scroll_step(double x, double target) noexcept;

} // namespace ortelo::ui
