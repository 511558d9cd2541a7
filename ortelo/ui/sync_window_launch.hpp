#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ortelo/pipeline/command_line.hpp"

namespace ortelo::ui {

// Returns the folder the Tagmend window opens with for the mode "sync": the target exactly as
// typed when it names an existing folder, the parent folder of the normalised file path when it
// names an existing file, nothing otherwise. `kind_of` is asked about the normalised target.
[[nodiscard]] std::optional<std::string> sync_window_folder(
    const LaunchPlan& plan,
    const std::function<PathKind(const std::filesystem::path&)>& kind_of = path_kind_on_disk);

// Fixes Tagmend's folders (made on this first use), opens the Tagmend window on a new Tk
// interpreter with its folder preset from the plan, its ExifTool warnings and callback errors in
// the run log, and runs it until it is closed. Returns the exit status (0). Throws tk::TclError
// when Tk cannot start (no display).
int run_sync_window(const LaunchPlan& plan);

} // namespace ortelo::ui
