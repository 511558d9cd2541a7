#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.hpp"

namespace tk::testing {

// Returns the buttons (plain and themed push, check, radio and menu buttons) below and including
// the window `path` that are shown but do not lie wholly on the screen, each as "PATH (x,y w×h)"; a
// button counts as shown when it is managed and its parent is viewable, so one that its geometry
// manager left unmapped for want of room is listed too. Handles pending events first.
[[nodiscard]] std::vector<std::string> buttons_off_screen(Interp& interp, std::string_view path);

// Returns how many buttons below and including `path` are shown (as buttons_off_screen counts them).
[[nodiscard]] int shown_buttons(Interp& interp, std::string_view path);

// Returns _NET_WM_NAME of the frame Tk made for the top-level window `path` (its inner window's
// parent), as a window manager reads it: the raw bytes, "" when it is unset.
[[nodiscard]] std::string net_wm_name(Interp& interp, std::string_view path);

} // namespace tk::testing
