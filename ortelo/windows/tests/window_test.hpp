#pragma once

// A Tk interpreter on the test display with scripted dialogs, for the secondary windows' tests.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tk/interp.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/scripted_dialogs.hpp"
#include "tk/testing/window_test.hpp"

namespace ortelo_windows_test {

class WindowTest : public tk::testing::WindowTest {
protected:
    void SetUp() override
    {
        tk::testing::WindowTest::SetUp();
        interp_->call({"wm", "geometry", ".", "300x200+0+0"});
        interp_->update();
    }

    // Runs one Tcl command given as words; returns its result as text.
    std::string tcl(std::initializer_list<tk::Obj> words) { return interp_->call(words); }

    // Handles events until `window` holds the grab and its widgets are laid out and mapped.
    void wait_for_grab(const std::string& window)
    {
        tk::testing::pump_until([&] { return tcl({"grab", "current"}) == window; });
        interp_->update();
    }

    // Asks the window manager's close button of `window`, as a user closing it would.
    void press_close_box(const std::string& window)
    {
        tcl({tcl({"wm", "protocol", window, "WM_DELETE_WINDOW"})});
    }

    tk::testing::ScriptedDialogs dialogs_;
};

} // namespace ortelo_windows_test
