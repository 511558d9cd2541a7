#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tk/interp.hpp"

namespace tk::testing {

// Starts a Tk interpreter in `interp` on the test display, reporting callback errors and Tcl
// background errors into `errors` (which must outlive it) instead of standard error, so a test
// can fail on them. Throws std::runtime_error when DISPLAY is unset (window tests need an X
// server; ctest runs each test through with_display), tk::TclError when Tk cannot start.
void start_test_interp(std::optional<Interp>& interp, std::vector<std::string>& errors);

} // namespace tk::testing
