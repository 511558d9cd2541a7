#pragma once

#include <string>

#include "ortelo/pipeline/ai_handover.hpp"
#include "tk/interp.hpp"

namespace ortelo::ui {

// Returns the factory through which a run's AI phase opens the AI analysis window over `parent`
// on `interp` (which must outlive the runs); each call builds a window that starts its agents.
[[nodiscard]] AiWindowFactory make_ai_window_factory(tk::Interp& interp, std::string parent = ".");

} // namespace ortelo::ui
