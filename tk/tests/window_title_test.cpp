#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tk/testing/top_windows.hpp"

#include <tk.h>
#include <X11/Xlib.h>
#include "tk/window_title.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using WindowTitleTest = TkTest;

// Returns the id of the frame that Tk made for the top-level window `path`: the parent of its window.
tk::testing::WindowId frame_of(tk::Interp& interp, const std::string& path)
{
    const auto inner = std::stoul(interp.call({"winfo", "id", path}), nullptr, 0);
    Display* const display = Tk_Display(Tk_MainWindow(interp.raw()));
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, inner, &root, &parent, &children, &count);
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}

TEST_F(WindowTitleTest, TitlesReachTheWindowManagerAsExactUtf8BeforeAndAfterMapping)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    tk::testing::TopWindows x{display};
    const std::string first = "Location Data \u2014 Tokyo \xF0\x9F\x97\xBC tower.jpg";  // U+1F5FC
    const std::string second = "\xF0\x9D\x84\x9E \xF0\xA0\x9C\x8E e\xCC\x81 \xF0\x9F\x98\x80";

    // Set before the window is ever mapped: Tk writes its own form at the first mapping.
    interp().call({"toplevel", ".titled"});
    tk::set_window_title(interp(), ".titled", first);
    interp().call({"update"});
    pump_until([&] { return interp().call({"winfo", "ismapped", ".titled"}) == "1"; });
    interp().call({"update"});
    EXPECT_EQ(x.title(frame_of(interp(), ".titled")), first);
    EXPECT_EQ(interp().call({"wm", "title", ".titled"}), first);

    // Set again while it is shown, and after it is hidden and shown again.
    tk::set_window_title(interp(), ".titled", second);
    EXPECT_EQ(x.title(frame_of(interp(), ".titled")), second);
    interp().call({"wm", "withdraw", ".titled"});
    interp().call({"wm", "deiconify", ".titled"});
    interp().call({"update"});
    pump_until([&] { return interp().call({"winfo", "ismapped", ".titled"}) == "1"; });
    interp().call({"update"});
    EXPECT_EQ(x.title(frame_of(interp(), ".titled")), second);
    interp().call({"destroy", ".titled"});
}

} // namespace
} // namespace tk_tests
