#include <string>

#include <gtest/gtest.h>

#include "tk/testing/screen_fit.hpp"
#include "tk/window_size.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using WindowSizeTest = TkTest;

TEST(FitSize, EachSideIsCutToTheArea)
{
    const tk::ScreenArea area{0, 24, 1366, 744};
    EXPECT_EQ(tk::fit_size(780, 620, area), (tk::ScreenArea{0, 24, 780, 620}));
    EXPECT_EQ(tk::fit_size(1400, 900, area), (tk::ScreenArea{0, 24, 1366, 744}));
    EXPECT_EQ(tk::fit_size(3440, 500, area), (tk::ScreenArea{0, 24, 1366, 500}));
    EXPECT_EQ(tk::fit_size(0, -5, area), (tk::ScreenArea{0, 24, 1, 1}));
}

TEST_F(WindowSizeTest, AWindowLargerThanTheScreenStartsAtTheScreensSizeWithItsButtonsOnIt)
{
    use_screen(1366, 768);
    auto& tk = interp();
    EXPECT_EQ(tk::work_area(tk, "."), (tk::ScreenArea{0, 0, 1366, 768}));
    // A bottom bar packed first and a body that asks for more than the screen.
    tk.call({"toplevel", ".big"});
    tk.call({"frame", ".big.bar"});
    tk.call({"pack", ".big.bar", "-side", "bottom", "-fill", "x"});
    tk.call({"button", ".big.bar.ok", "-text", "OK"});
    tk.call({"pack", ".big.bar.ok", "-side", "right"});
    tk.call({"frame", ".big.body", "-width", 1600, "-height", 1100});
    tk.call({"pack", ".big.body", "-fill", "both", "-expand", 1});
    tk::set_window_size(tk, ".big", 1060, 920);
    tk::set_least_window_size(tk, ".big", 2800, 700);
    pump_until([&] { return tk.call({"winfo", "ismapped", ".big.bar.ok"}) == "1"; });
    tk.call({"update"});
    EXPECT_EQ(tk.call({"winfo", "height", ".big"}), "768");
    EXPECT_EQ(tk.call({"winfo", "width", ".big"}), "1366");  // the least width, cut to the screen
    EXPECT_EQ(tk.call({"wm", "minsize", ".big"}), "1366 700");
    EXPECT_EQ(tk::testing::shown_buttons(tk, ".big"), 1);
    EXPECT_TRUE(tk::testing::buttons_off_screen(tk, ".big").empty());

    // Made wider than the screen once shown, it is cut and moved back onto the screen.
    tk::set_least_window_size(tk, ".big", 600, 500);
    tk.call({"wm", "geometry", ".big", "800x600+500+0"});
    tk.call({"update"});
    tk::set_window_size(tk, ".big", 2000, 900);
    tk.call({"update"});
    EXPECT_EQ(tk.call({"winfo", "width", ".big"}), "1366");
    EXPECT_EQ(tk.call({"winfo", "rootx", ".big"}), "0");
    EXPECT_TRUE(tk::testing::buttons_off_screen(tk, ".big").empty());

    // Set with plain Tk, the button lies off the screen and is reported.
    tk.call({"wm", "geometry", ".big", "1060x920+0+0"});
    tk.call({"update"});
    EXPECT_EQ(tk::testing::buttons_off_screen(tk, ".big").size(), 1U);
    tk.call({"destroy", ".big"});
}

} // namespace
} // namespace tk_tests
