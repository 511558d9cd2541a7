// Ortelo's main window on a 1366 x 768 screen: it starts no larger than the screen and every
// button it shows lies on the screen.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/ui/tests/ortelo_app_fixture.hpp"
#include "tk/testing/screen_fit.hpp"

namespace ortelo_ui_test {
namespace {

using SmallScreenTest = OrteloAppTest;

TEST_F(SmallScreenTest, TheMainWindowFitsWithEveryButtonOnTheScreen)
{
    use_screen(1366, 768);
    auto& app = build();
    interp_->update();
    EXPECT_LE(std::stoi(interp_->call({"winfo", "width", "."})), 1366);
    EXPECT_LE(std::stoi(interp_->call({"winfo", "height", "."})), 768);
    EXPECT_GT(tk::testing::shown_buttons(*interp_, "."), 5);
    EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, "."), std::vector<std::string>{});
    // The Pause and Quit buttons of a run take the Start button's place.
    interp_->call({"pack", "forget", app.start_btn});
    interp_->call({"pack", app.pause_btn, "-before", app.browse_photos_btn, "-side", "left"});
    interp_->call({"pack", app.quit_btn, "-before", app.browse_photos_btn, "-side", "left"});
    EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, "."), std::vector<std::string>{});
}

} // namespace
} // namespace ortelo_ui_test
