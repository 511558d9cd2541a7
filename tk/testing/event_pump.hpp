#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "tk/interp.hpp"

namespace tk::testing {

// Handles events until `done` holds; throws std::runtime_error (failing the calling test) when
// `limit` passes first: a hang, never a timing check.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Handles events until a timer of `delay` has fired, so every earlier timer has fired too.
void pump_past(Interp& interp, std::chrono::milliseconds delay);

// Clicks `widget` with the first mouse button as a user would (pointer in, press, release with
// the button's state, so Tk ends the press's implicit grab), then handles pending events.
void click(Interp& interp, std::string_view widget);

} // namespace tk::testing
