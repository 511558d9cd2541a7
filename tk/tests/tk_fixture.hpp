#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tk/interp.hpp"
#include "tk/testing/window_test.hpp"
#include "tk/theme.hpp"

namespace tk_tests {

// A fixture with one interpreter on a display (fails clearly without one) whose reported errors are
// collected; a case that expects none checks errors() itself or leaves it to TearDown.
class TkTest : public tk::testing::WindowTest {
protected:
    // Handles events until `done` returns true; fails the case after 10 s (a hang, not a timing check).
    void pump_until(const std::function<bool()>& done);
    // Handles events until a timer of `delay` has fired, so every earlier timer has fired too.
    void pump_past(std::chrono::milliseconds delay);
    // Runs `act` (from a timer) once the modal dialog `path` holds the grab, which Tk's dialogs
    // take just before they wait for the answer.
    void when_modal(const std::string& path, std::function<void()> act);
    // Returns the test palette (the colours Ortelo uses).
    static tk::Palette palette();
};

} // namespace tk_tests
