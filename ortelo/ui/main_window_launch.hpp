#pragma once

#include <functional>

#include "ortelo/pipeline/command_line.hpp"
#include "ortelo/ui/ortelo_app.hpp"

namespace ortelo::ui {

// Sets the run options a command line asks for, straight on the window's variables (no handler of
// the options runs): for a folder with the mode "geocode" the folder, location and POI tagging; with
// "ai" the folder and the AI option. Other plans change nothing.
void apply_launch_presets(OrteloApp& app, const LaunchPlan& plan);

// Opens the Settings dialog of a main window with the dialogs it shows its boxes through.
using SettingsOpener = std::function<void(OrteloApp& app, tk::Dialogs& dialogs)>;

// Fills the hooks of the program's secondary windows and launchers into `services` (whose dialogs
// are set), for windows on `interp`.
using WindowHooks = std::function<void(OrteloAppServices& services, tk::Interp& interp)>;

// Builds the main window on a new Tk interpreter with the real dialogs and the AI analysis window
// of the runs' AI phase, applies the plan's presets
// and runs the event loop until File > Exit or the window is closed; `open_settings` (when given)
// opens the Settings dialog and `add_hooks` (when given) fills the hooks of the other windows.
// Returns the exit status (0). Throws tk::TclError when Tk cannot start (no display).
int run_main_window(const LaunchPlan& plan, const SettingsOpener& open_settings = {},
                    const WindowHooks& add_hooks = {});

} // namespace ortelo::ui
