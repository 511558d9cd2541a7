#pragma once

#include <string>

#include "tk/interp.hpp"

namespace tk {

// Posts the menu `menu` at the screen point (`x_root`, `y_root`) as a context menu, as Tk's
// tk_popup does, with its global grab. When another application holds a grab (its menu is open,
// a drag is under way) X refuses the menu's grab: the menu still shows and its entries work, the
// keyboard goes to it, and the grab is tried again every 50 ms for a second while the menu is
// posted. Throws TclError for any other failure (no such menu). Tk thread only.
void popup_menu(Interp& interp, const std::string& menu, int x_root, int y_root);

} // namespace tk
