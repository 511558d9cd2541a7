#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tk/interp.hpp"

namespace tk::testing {

// Screen pixels, RGB, rows top to bottom.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // Returns the colour at (x, y) as 0xRRGGBB.
    [[nodiscard]] std::uint32_t at(int x, int y) const;
    // Returns how many different colours the capture holds.
    [[nodiscard]] std::size_t colour_count() const;
    // Returns how many pixels have exactly the colour 0xRRGGBB.
    [[nodiscard]] std::size_t count(std::uint32_t colour) const;
};

// Handles pending events and returns what the screen shows where the window `path` lies (so windows
// above it, such as tips, are included); the area is clipped to the screen. Throws TclError when the
// window does not exist or is not mapped.
Capture capture_window(Interp& interp, std::string_view path);

// Gives the main window "." the size `w` x `h` at (`x`, `y`) on the screen, handles events for
// `settle` so it is drawn there, raises it and returns what the screen shows where it lies.
Capture capture_main_window_at(Interp& interp, int w, int h, int x, int y, std::chrono::milliseconds settle);

} // namespace tk::testing
