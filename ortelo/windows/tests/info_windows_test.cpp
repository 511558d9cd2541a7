// The About and Explain windows under Xvfb: their texts, their read-only state and their grab.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ortelo/windows/about_window.hpp"
#include "ortelo/windows/build_settings.hpp"
#include "ortelo/windows/explain_window.hpp"
#include "ortelo/windows/tests/window_test.hpp"
#include "ortelo/windows/window_hooks.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "testing/temp_folder.hpp"

namespace {

using ortelo_windows_test::WindowTest;
using InfoWindowsTest = WindowTest;

TEST_F(InfoWindowsTest, AboutShowsTheExiftoolVersionOrUnknown)
{
    struct Case {
        std::string version;
        std::string row;
    };
    // The window puts a "v" before whatever text it is given, so the word "unknown" becomes
    // "vunknown" and gets no wording of its own.
    const Case cases[] = {{"12.57", "v12.57 by Phil Harvey"}, {"unknown", "vunknown by Phil Harvey"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string win = ortelo::windows::show_about_window(*interp_, ".", c.version);
        // Waiting for the grab first gives the check at the end of the loop its meaning: the grab
        // that must be gone by then was really held.
        wait_for_grab(win);
        EXPECT_EQ(tcl({"wm", "title", win}), "About Ortelo");
        EXPECT_EQ(tcl({"wm", "transient", win}), ".");
        EXPECT_EQ(tcl({"wm", "resizable", win}), "0 0");
        std::vector<std::string> rows;
        // A credit is a pair of labels. Joined with a blank, the label "exiftool:" and its value
        // give the row that is compared below.
        for (int row = 0; row < 5; ++row) {
            const std::string line = win + ".body.credits.row" + std::to_string(row);
            rows.push_back(tcl({line + ".label", "cget", "-text"}) + " " + tcl({line + ".value", "cget", "-text"}));
        }
        EXPECT_EQ(rows, (std::vector<std::string>{"Author: " + std::string(ortelo::windows::AUTHOR_NAME),
                                                  "exiftool: " + c.row, "Geocoding: Nominatim (OpenStreetMap)",
                                                  "POI data: Overpass API (OpenStreetMap)",
                                                  "Offline POI: OpenStreetMap via Geofabrik (© ODbL)"}));
        EXPECT_EQ(tcl({win + ".body.version", "cget", "-text"}), "Version 1.36");
        // Every text fits: the window grows when the installed fonts need more room.
        EXPECT_GE(std::stoi(tcl({"winfo", "height", win + ".body"})),
                  std::stoi(tcl({"winfo", "reqheight", win + ".body"})));
        // The button has to destroy the window and free the grab; the next case then starts with
        // neither left over.
        tk::testing::click(*interp_, win + ".body.ok");
        EXPECT_FALSE(interp_->exists(win));
        EXPECT_EQ(tcl({"grab", "current"}), "");
    }
}

TEST_F(InfoWindowsTest, ExplainShowsTheFixedTextReadOnly)
{
    const std::string win = ortelo::windows::show_explain_window(*interp_, ".");
    wait_for_grab(win);
    EXPECT_EQ(tcl({"wm", "title", win}), "How Ortelo Works");
    EXPECT_EQ(tcl({"wm", "resizable", win}), "1 1");
    const std::string text = win + ".body.text";
    std::string expected;
    // Rebuilds the widget's text from its blocks: a body block is followed by an empty line, a
    // block with another tag by a plain line break. A heading "A" with the body "B" gives
    // "A\nB\n\n".
    for (const auto& block : ortelo::windows::explain_content()) {
        expected += std::string(block.text) + (block.tag == "body" ? "\n\n" : "\n");
    }
    // A Tk text widget keeps a final newline of its own; "end-1c" leaves it out of the comparison.
    EXPECT_EQ(tcl({text, "get", "1.0", "end-1c"}), expected);
    EXPECT_EQ(tcl({text, "get", "1.0", "1.end"}), "How Ortelo Works");
    // Text positions are line.column with lines counted from 1, so these three checks look at the
    // first character of the first three lines.
    EXPECT_EQ(tcl({text, "tag", "names", "1.0"}), "h1");
    EXPECT_EQ(tcl({text, "tag", "names", "2.0"}), "h2");
    EXPECT_EQ(tcl({text, "tag", "names", "3.0"}), "body");
    EXPECT_NE(expected.find("\"Save permanently\""), std::string::npos);

    // Typing into the area changes nothing.
    EXPECT_EQ(tcl({text, "cget", "-state"}), "disabled");
    // The key event goes to the widget that has the focus, so the focus is forced there first. A
    // disabled text widget ignores the insert command as well as typed keys, and both ways are
    // tried.
    tcl({"focus", "-force", text});
    tcl({"event", "generate", text, "<KeyPress>", "-keysym", "x"});
    tcl({text, "insert", "1.0", "typed"});
    interp_->update();
    EXPECT_EQ(tcl({text, "get", "1.0", "end-1c"}), expected);

    // Leaves through the title bar instead of a button; this way out must free the grab too.
    press_close_box(win);
    EXPECT_FALSE(interp_->exists(win));
    EXPECT_EQ(tcl({"grab", "current"}), "");
}

TEST_F(InfoWindowsTest, WindowHooksOpenEverySecondaryWindow)
{
    testing_kit::TempDataFolder data;
    ortelo::ui::OrteloAppServices services;
    services.dialogs = &dialogs_;
    ortelo::windows::add_window_hooks(services, *interp_);
    ASSERT_TRUE(services.show_custom_locations && services.show_statistics && services.show_about &&
                services.show_explain && services.open_manual && services.launch_tool && services.launch_vistaro);
    // "winfo children" answers with a Tcl list of the direct children of ".", and elements()
    // splits it by Tcl's rules. The four hooks below each add one child, hence the 4. The calls
    // follow one another without a window being closed, so a hook has to return while its window
    // is still open.
    const auto windows = [&] { return tk::Obj(tcl({"winfo", "children", "."})).elements().size(); };
    services.show_about("12.57");
    services.show_explain();
    services.show_statistics();
    services.show_custom_locations();
    EXPECT_EQ(windows(), 4U);
    EXPECT_TRUE(std::filesystem::exists(ortelo::geocache_db_path()));
    EXPECT_TRUE(dialogs_.shown().empty());
}

} // namespace
