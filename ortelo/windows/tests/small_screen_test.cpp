// Ortelo's secondary windows on a 1366 x 768 screen: each starts no larger than the screen and
// every button it shows lies on the screen.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/windows/location_window.hpp"
#include "ortelo/windows/tests/window_test.hpp"
#include "ortelo/windows/window_hooks.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/screen_fit.hpp"

namespace {

using ortelo_windows_test::WindowTest;

class SmallScreenTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ortelo::start_up();
        use_screen(1366, 768);
    }

    void close_windows() override { location_.reset(); }

    // Expects the top-level window `path` inside the screen with every shown button on it.
    void expect_on_screen(const std::string& path)
    {
        SCOPED_TRACE(path);
        interp_->update();
        EXPECT_LE(std::stoi(tcl({"winfo", "width", path})), 1366);
        EXPECT_LE(std::stoi(tcl({"winfo", "height", path})), 768);
        EXPECT_GT(tk::testing::shown_buttons(*interp_, path), 0);
        EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, path), std::vector<std::string>{});
    }

    std::optional<ortelo::windows::LocationDataWindow> location_;
};

TEST_F(SmallScreenTest, TheLocationWindowFits)
{
    testing_kit::TempFolder photos;
    const auto photo = testing_kit::make_photo(photos.path(), "harbour.jpg", testing_kit::PhotoSpec{});
    ortelo::windows::LocationWindowServices services;
    services.dialogs = &dialogs_;
    services.find_exiftool = [] { return ortelo::init_exiftool(); };
    location_.emplace(*interp_, photo.string(), std::move(services));
    expect_on_screen(".");
}

TEST_F(SmallScreenTest, TheInformationAndStoreWindowsFit)
{
    testing_kit::TempDataFolder data;
    ortelo::ui::OrteloAppServices services;
    services.dialogs = &dialogs_;
    ortelo::windows::add_window_hooks(services, *interp_);
    services.show_about("12.57");
    services.show_explain();
    services.show_statistics();
    services.show_custom_locations();
    const auto windows = tk::Obj(tcl({"winfo", "children", "."})).elements();
    ASSERT_EQ(windows.size(), 4U);
    for (const auto& window : windows) {
        expect_on_screen(window);
    }
}

} // namespace
