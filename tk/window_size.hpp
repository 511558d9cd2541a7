#pragma once

#include "tk/interp.hpp"

#include <string_view>

namespace tk {

// A rectangle of the screen, in pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Compares every member.
    bool operator==(const ScreenArea&) const = default;
};

// Returns the part of the screen of window `path` that windows may use: the work area the window
// manager publishes (_NET_WORKAREA, without its panels), else the whole screen.
[[nodiscard]] ScreenArea work_area(Interp& interp, std::string_view path);

// Returns `width` x `height` made to fit `area`: each side at most the area's.
[[nodiscard]] ScreenArea fit_size(int width, int height, const ScreenArea& area) noexcept;

// Sets the size of the top-level window `path` to `width` x `height`, each side cut to the work
// area, and moves a window that has been placed so that it stays inside the work area. Throws
// TclError when there is no such window.
void set_window_size(Interp& interp, std::string_view path, int width, int height);

// Sets the size of the top-level window `path` as set_window_size does, to `width` x the larger of
// `height` and the height its content asks for (idle work is handled first, so the content is
// laid out): a window of fixed size whose texts wrap to more lines than planned keeps its buttons.
// Throws TclError when there is no such window.
void set_window_size_for_content(Interp& interp, std::string_view path, int width, int height);

// Sets the least size of the top-level window `path`, each side cut to the work area, so a least
// size never holds a window larger than the screen. Throws TclError when there is no such window.
void set_least_window_size(Interp& interp, std::string_view path, int width, int height);

} // namespace tk
