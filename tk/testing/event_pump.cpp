#include "tk/testing/event_pump.hpp"

#include <stdexcept>
#include <thread>

namespace tk::testing {
namespace {

// The state bit of the first mouse button (X's Button1Mask).
constexpr int BUTTON1_MASK = 1 << 8;

} // namespace

void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("condition not reached in time");
        }
        if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void pump_past(Interp& interp, std::chrono::milliseconds delay)
{
    bool fired = false;
    interp.after(delay, [&fired] { fired = true; });
    pump_until([&fired] { return fired; });
}

void click(Interp& interp, std::string_view widget)
{
    interp.call({"event", "generate", widget, "<Enter>", "-x", 4, "-y", 4});
    interp.call({"event", "generate", widget, "<ButtonPress-1>", "-x", 4, "-y", 4});
    // Without the button's state Tk keeps the press's implicit grab, and under a modal grab the
    // next clicks on other widgets would go to this one.
    interp.call({"event", "generate", widget, "<ButtonRelease-1>", "-x", 4, "-y", 4, "-state", BUTTON1_MASK});
    interp.update();
}

} // namespace tk::testing
