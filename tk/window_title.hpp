#pragma once

#include "tk/interp.hpp"

#include <string_view>

namespace tk {

// Sets the title of the top-level window `path` so that the window manager gets it exactly:
// "wm title", then the title written as plain UTF-8 into _NET_WM_NAME now (when the window has its
// frame) and each time the window is mapped, because Tk copies its own text form there, in which
// a character beyond the Basic Multilingual Plane (an emoji) is two encoded surrogates. Throws
// TclError when there is no such window.
void set_window_title(Interp& interp, std::string_view path, std::string_view title);

} // namespace tk
