#pragma once

#include "tk/interp.hpp"

namespace ortelo::ui {

// Makes the light ttk theme from Ortelo's palette the theme of `interp` (every Ortelo window uses it).
void apply_ortelo_theme(tk::Interp& interp);

} // namespace ortelo::ui
