#pragma once

#include "ortelo/ui/ortelo_app.hpp"
#include "tk/interp.hpp"

namespace ortelo::windows {

// Fills the main window's hooks of the secondary windows and launchers into `services` (whose
// dialogs are set): the launchers search the program folder and PATH and hand off through the
// shared data folder; Donate is left empty (disabled) while the build has no donation address.
void add_window_hooks(ui::OrteloAppServices& services, tk::Interp& interp);

} // namespace ortelo::windows
