// The custom locations editor under Xvfb over a geocache.db filled through the store: its rows,
// renames and deletes written at once, the grab handed back after Edit, the wheel, and store
// errors shown in a box.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/windows/custom_locations_editor.hpp"
#include "ortelo/windows/tests/window_test.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using ortelo::windows::CustomLocationsEditor;

// Runs the editor against a database file in a temporary folder that the fixture also opens
// through a connection of its own. Tests put rows in through `store_`, drive the editor by clicks
// and events, and read the outcome back through `store_`, so they see what reached the file and
// not just what the editor shows.
class CustomLocationsEditorTest : public ortelo_windows_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        store_.emplace(db_path());
    }

    void TearDown() override
    {
        // Drops only the test's reference; a window still open keeps its own until it is
        // destroyed. The fixture's store goes last, after the editor and the base class are done.
        editor_.reset();
        WindowTest::TearDown();
        store_.reset();
    }

    [[nodiscard]] fs::path db_path() const { return folder_.path() / "geocache.db"; }

    // Opens the editor and waits until it holds the grab.
    CustomLocationsEditor& open()
    {
        ortelo::windows::StoreWindowContext context;
        context.interp = &*interp_;
        context.dialogs = &dialogs_;
        // The same file as `store_`, but the editor opens it again for itself, so two connections
        // are in use.
        context.db_path = db_path();
        editor_ = CustomLocationsEditor::open(context);
        if (!editor_) {
            // A throw, because GoogleTest's ASSERT macros work only in functions that return void.
            throw std::runtime_error("the editor did not open");
        }
        wait_for_grab(editor_->path());
        return *editor_;
    }

    // Returns each listed row as "name|detail label".
    std::vector<std::string> listed()
    {
        std::vector<std::string> out;
        for (const auto& row : editor_->rows) {
            // Reads the texts back from the Tk labels, so the checks cover what the user sees.
            out.push_back(tcl({row.name_label, "cget", "-text"}) + "|" + tcl({row.detail_label, "cget", "-text"}));
        }
        return out;
    }

    // Returns the names of the user-added custom POIs in the store, in its order.
    std::vector<std::string> stored_names()
    {
        std::vector<std::string> out;
        for (const auto& poi : store_->list_custom_pois(true)) {
            out.push_back(poi.name);
        }
        return out;
    }

    // Clicks Edit on row `index` and waits until the dialog holds the grab.
    void edit_row(std::size_t index)
    {
        tk::testing::click(*interp_, editor_->rows.at(index).edit_btn);
        ASSERT_TRUE(editor_->edit_dialog_open());
        // The dialog's path is found through its entry, whose toplevel it is.
        const std::string dialog = tcl({"winfo", "toplevel", editor_->name_entry});
        wait_for_grab(dialog);
        // The whole dialog fits its window: Save is not cut off.
        EXPECT_GE(std::stoi(tcl({"winfo", "height", dialog + ".body"})),
                  std::stoi(tcl({"winfo", "reqheight", dialog + ".body"})));
    }

    // Declared first and so destroyed last, after the store whose file lies in it.
    testing_kit::TempFolder folder_;
    std::optional<ortelo::GeoCache> store_;
    std::shared_ptr<CustomLocationsEditor> editor_;
};

TEST(CustomLocationsTexts, WheelDeltasMapToScrollUnits)
{
    // The units are the negated floor of delta / 120, so the two half notches differ: 60 / 120
    // floors to 0 and gives 0, while -60 / 120 floors to -1 and gives 1.
    const std::pair<int, int> cases[] = {{120, -1}, {240, -2}, {-120, 1}, {60, 0}, {-60, 1}, {0, 0}};
    for (const auto& [delta, units] : cases) {
        EXPECT_EQ(ortelo::windows::wheel_scroll_units(delta), units) << "delta " << delta;
    }
}

TEST_F(CustomLocationsEditorTest, RowsShowNameAndDetailInNameOrder)
{
    // Three stored places cover the detail label's cases: one with city, state and country, one
    // without a city, and one with every part empty, which adds no place at all. "Beta" below has
    // no stored place at its position and also shows coordinates only.
    store_->store(45.12345, -7.65432, "United States", "Ohio", "Springfield", "Downtown");
    store_->store(20.0, 20.0, "Germany", "Bavaria", "", "");
    store_->store(10.0, 10.0, "", "", "", "");
    store_->add_custom_poi(45.12345, -7.65432, "alpha", 25.0, true);
    store_->add_custom_poi(-33.9, 18.4, "Beta", 25.0, true);
    store_->add_custom_poi(10.0, 10.0, "", 25.0, true);
    // Brackets and braces are special to Tcl and the accent is two UTF-8 bytes; the name must
    // reach the label unchanged.
    store_->add_custom_poi(20.0, 20.0, "Caf\xC3\xA9 [x] {y}", 25.0, true);
    // The last argument is false here, so this POI is not one the user added and must be missing
    // from the list.
    store_->add_custom_poi(30.0, 30.0, "Remembered by a run", 25.0, false);

    auto& editor = open();
    EXPECT_EQ(tcl({"wm", "title", editor.path()}), "Custom Locations");
    EXPECT_EQ(tcl({"wm", "transient", editor.path()}), ".");
    // The empty name sorts first, and "alpha" stands before "Beta" although capitals come first in
    // byte order, so the order ignores case. Coordinates are shown with five decimals.
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "|  10.00000, 10.00000",
                            "alpha|  45.12345, -7.65432  |  Springfield, Ohio, United States",
                            "Beta|  -33.90000, 18.40000",
                            "Caf\xC3\xA9 [x] {y}|  20.00000, 20.00000  |  Bavaria, Germany",
                        }));
    EXPECT_TRUE(editor.empty_label.empty());
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(CustomLocationsEditorTest, RenameWritesTheTrimmedNameAndGivesTheGrabBack)
{
    store_->add_custom_poi(1.0, 1.0, "alpha", 25.0, true);
    store_->add_custom_poi(2.0, 2.0, "", 25.0, true);
    auto& editor = open();

    // Cancel changes nothing and hands the grab back to the editor.
    edit_row(1);
    // Row 1 is "alpha", because the empty name sorts before it.
    EXPECT_EQ(editor.name_var->str(), "alpha");
    // The entry opens with its text selected, so typing replaces the old name.
    EXPECT_EQ(tcl({editor.name_entry, "selection", "present"}), "1");
    tk::testing::click(*interp_, editor.cancel_btn);
    EXPECT_FALSE(editor.edit_dialog_open());
    EXPECT_EQ(tcl({"grab", "current"}), editor.path());

    // Blanks only: refused silently, the dialog stays with its text.
    edit_row(0);
    EXPECT_EQ(editor.name_var->str(), "") << "a no-POI mark opens with an empty entry";
    editor.name_var->set(tk::Obj("   "));
    tk::testing::click(*interp_, editor.save_btn);
    EXPECT_TRUE(editor.edit_dialog_open());
    EXPECT_EQ(editor.name_var->str(), "   ");

    // A name with blanks around it is stored without them; the list is rebuilt in name order.
    editor.name_var->set(tk::Obj("  Zoo gate  "));
    tk::testing::click(*interp_, editor.save_btn);
    EXPECT_FALSE(editor.edit_dialog_open());
    EXPECT_EQ(tcl({"grab", "current"}), editor.path()) << "the main window must not take input now";
    // The rename moved the row: the empty name was at index 0, "Zoo gate" now follows "alpha".
    // From here on row 0 is "alpha".
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"alpha", "Zoo gate"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha|  1.00000, 1.00000", "Zoo gate|  2.00000, 2.00000"}));

    // Return in the entry saves like Save; the unchanged name is written again.
    edit_row(0);
    // Tk sends key events to the window that has the focus, so the entry needs it before Return is
    // generated.
    tcl({"focus", "-force", editor.name_entry});
    tcl({"event", "generate", editor.name_entry, "<Return>"});
    interp_->update();
    EXPECT_FALSE(editor.edit_dialog_open());
    EXPECT_EQ(tcl({"grab", "current"}), editor.path());
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"alpha", "Zoo gate"}));

    // The dialog's close button acts like Cancel.
    edit_row(0);
    press_close_box(tcl({"winfo", "toplevel", editor.name_entry}));
    EXPECT_FALSE(editor.edit_dialog_open());
    EXPECT_EQ(tcl({"grab", "current"}), editor.path());
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(CustomLocationsEditorTest, DeleteAsksThenRemovesTheRow)
{
    store_->add_custom_poi(1.0, 1.0, "", 25.0, true);
    store_->add_custom_poi(2.0, 2.0, "Beta", 25.0, true);
    auto& editor = open();

    tk::testing::click(*interp_, editor.rows.at(0).del_btn);  // answered No
    // Exactly one box so far: the question itself. A refused delete shows nothing further.
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "yes_no");
    EXPECT_EQ(dialogs_.shown()[0].parent, editor.path());
    EXPECT_EQ(dialogs_.shown()[0].title, "Delete Location");
    // A POI without a name is asked about with empty quotes.
    EXPECT_EQ(dialogs_.shown()[0].message, "Delete \"\"?");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"", "Beta"}));

    // Row 0 is deleted twice: the list is rebuilt after the first delete, so the second click
    // meets "Beta" at the same index. The answer is given before each click because the question
    // is asked during it.
    for (int i = 0; i < 2; ++i) {
        dialogs_.answer_yes_no(true);
        tk::testing::click(*interp_, editor.rows.at(0).del_btn);
    }
    EXPECT_EQ(dialogs_.shown().back().message, "Delete \"Beta\"?");
    EXPECT_TRUE(stored_names().empty());
    EXPECT_TRUE(editor.rows.empty());
    ASSERT_FALSE(editor.empty_label.empty());
    EXPECT_EQ(tcl({editor.empty_label, "cget", "-text"}), "No custom locations saved yet.");
    // The label is the only child left, so the widgets of the deleted rows are gone too.
    EXPECT_EQ(tcl({"winfo", "children", editor.scroll_inner}), editor.empty_label);
}

TEST_F(CustomLocationsEditorTest, TheWheelScrollsTheListOverItsRows)
{
    for (int i = 0; i < 40; ++i) {
        // Names run from "POI 100" to "POI 139"; with three digits throughout, text order equals
        // the order of creation.
        store_->add_custom_poi(1.0 + i, 1.0, "POI " + std::to_string(100 + i), 25.0, true);
    }
    auto& editor = open();
    // The canvas answers with two fractions, the top and bottom of the visible part; the first is
    // "0.0" at the very top.
    const auto top = [&] { return tk::Obj(tcl({editor.canvas, "yview"})).elements().at(0); };
    EXPECT_EQ(top(), "0.0");
    // On X11 the wheel arrives as buttons 4 and 5, with 5 for down, and goes to the widget under
    // the pointer. Both labels of a row are tried, since each covers part of the list.
    tcl({"event", "generate", editor.rows.at(2).name_label, "<Button-5>"});
    tcl({"event", "generate", editor.rows.at(2).detail_label, "<Button-5>"});
    interp_->update();
    const std::string scrolled = top();
    EXPECT_NE(scrolled, "0.0");
    tcl({"event", "generate", editor.canvas, "<MouseWheel>", "-delta", 60});
    interp_->update();
    EXPECT_EQ(top(), scrolled) << "half a notch does not scroll";
    // A delta of 240 is -2 units, which takes the view back up over the two steps made above.
    tcl({"event", "generate", editor.canvas, "<MouseWheel>", "-delta", 240});
    interp_->update();
    EXPECT_EQ(top(), "0.0");
}

// Presses the close box of the editor, not of the dialog, while the dialog is open: both windows
// must go and no grab may remain, or the main window would stay blocked.
TEST_F(CustomLocationsEditorTest, ClosingWithTheEditDialogOpenClosesBothAndTheStore)
{
    store_->add_custom_poi(1.0, 1.0, "alpha", 25.0, true);
    auto& editor = open();
    edit_row(0);
    // Both paths are copied before the close, for the checks on windows that no longer exist.
    const std::string dialog = tcl({"winfo", "toplevel", editor.name_entry});
    const std::string path = editor.path();
    press_close_box(path);
    EXPECT_FALSE(interp_->exists(path));
    EXPECT_FALSE(interp_->exists(dialog));
    EXPECT_EQ(tcl({"grab", "current"}), "");
    // Read through the fixture's own connection: closing during an edit leaves the stored name as
    // it was.
    EXPECT_EQ(stored_names(), std::vector<std::string>{"alpha"});
}

TEST_F(CustomLocationsEditorTest, StoreErrorsAreShownAndTheWindowStays)
{
    store_->add_custom_poi(1.0, 1.0, "alpha", 25.0, true);
    auto& editor = open();
    edit_row(0);
    // The table goes away under the editor's own connection.
    store_->conn().exec("DROP TABLE custom_poi");

    editor.name_var->set(tk::Obj("renamed"));
    tk::testing::click(*interp_, editor.save_btn);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "error");
    // rfind with position 0 tests for a prefix; the rest of the message is the store's own error
    // text and is not fixed here.
    EXPECT_EQ(dialogs_.shown()[0].message.rfind("Could not rename the location:\n", 0), 0U)
        << dialogs_.shown()[0].message;
    EXPECT_TRUE(editor.edit_dialog_open()) << "the dialog stays open with its text";
    EXPECT_EQ(listed(), std::vector<std::string>{"alpha|  1.00000, 1.00000"}) << "the list is unchanged";

    tk::testing::click(*interp_, editor.cancel_btn);
    dialogs_.answer_yes_no(true);
    tk::testing::click(*interp_, editor.rows.at(0).del_btn);
    // The three boxes are the rename error, the delete question and the delete error, so the last
    // one has index 2.
    ASSERT_EQ(dialogs_.shown().size(), 3U);
    EXPECT_EQ(dialogs_.shown()[2].message.rfind("Could not delete the location:\n", 0), 0U);
    EXPECT_EQ(listed().size(), 1U);

    editor.refresh();
    ASSERT_EQ(dialogs_.shown().size(), 4U);
    // A failed read empties the list, while the failed rename and delete above left its rows
    // standing; the window stays open in each case.
    EXPECT_EQ(dialogs_.shown()[3].message.rfind("Could not read the custom locations:\n", 0), 0U);
    EXPECT_TRUE(editor.rows.empty());
    EXPECT_TRUE(editor.is_open());
}

TEST_F(CustomLocationsEditorTest, AStoreThatCannotBeOpenedGivesABoxAndNoWindow)
{
    ortelo::windows::StoreWindowContext context;
    context.interp = &*interp_;
    context.dialogs = &dialogs_;
    context.db_path = folder_.path();  // a folder, not a database
    EXPECT_EQ(CustomLocationsEditor::open(context), nullptr);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].message.rfind("Could not open the location store:\n", 0), 0U);
    // The root window has no children, so nothing half built was left behind by the refused open.
    EXPECT_EQ(tcl({"winfo", "children", "."}), "");
}

} // namespace
