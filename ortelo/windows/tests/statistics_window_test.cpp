// The Statistics window under Xvfb over a geocache.db filled through the store.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/windows/statistics_window.hpp"
#include "ortelo/windows/tests/window_test.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using ortelo::windows::StatisticsWindow;

class StatisticsWindowTest : public ortelo_windows_test::WindowTest {
protected:
    [[nodiscard]] ortelo::windows::StoreWindowContext context()
    {
        ortelo::windows::StoreWindowContext context;
        context.interp = &*interp_;
        context.dialogs = &dialogs_;
        context.db_path = db_path();
        return context;
    }

    [[nodiscard]] fs::path db_path() const { return folder_.path() / "geocache.db"; }

    // Returns each row of `tree` as its values joined by "|".
    std::vector<std::string> rows(const std::string& tree)
    {
        std::vector<std::string> out;
        for (const auto& item : tk::Obj(tcl({tree, "children", ""})).elements()) {
            const auto values = tk::Obj(tcl({tree, "item", item, "-values"})).elements();
            std::string line;
            for (std::size_t i = 0; i < values.size(); ++i) {
                line += (i == 0 ? "" : "|") + values[i];
            }
            out.push_back(line);
        }
        return out;
    }

    testing_kit::TempFolder folder_;
};

TEST_F(StatisticsWindowTest, TablesListTheCountsLargestFirst)
{
    {
        ortelo::GeoCache store(db_path());
        for (int i = 0; i < 3; ++i) {
            store.record_location("Finland", "", "Turku");
        }
        store.record_location("Österreich", "Wien", "Wien");
        for (int i = 0; i < 2; ++i) {
            store.record_location("", "", "[exec rm]");
            store.record_poi("{Cathedral}");
        }
        store.record_poi("Market Square");
        store.close();
    }
    const auto window = StatisticsWindow::open(context());
    ASSERT_NE(window, nullptr);
    wait_for_grab(window->path());
    EXPECT_EQ(tcl({"wm", "title", window->path()}), "Statistics");
    EXPECT_EQ(rows(window->loc_tree),
              (std::vector<std::string>{"Finland||Turku|3", "||[exec rm]|2", "Österreich|Wien|Wien|1"}));
    EXPECT_EQ(rows(window->poi_tree), (std::vector<std::string>{"{Cathedral}|2", "Market Square|1"}));
    EXPECT_EQ(tcl({window->loc_tree, "heading", "count", "-text"}), "Count");
    EXPECT_EQ(tcl({window->poi_tree, "heading", "name", "-text"}), "POI Name");
    EXPECT_EQ(tcl({window->loc_tree, "column", "count", "-anchor"}), "e");
    tk::testing::click(*interp_, window->close_btn);
    EXPECT_FALSE(window->is_open());
    EXPECT_EQ(tcl({"grab", "current"}), "");
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(StatisticsWindowTest, AMissingStoreIsCreatedAndShowsEmptyTables)
{
    const auto window = StatisticsWindow::open(context());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(fs::exists(db_path()));
    EXPECT_TRUE(rows(window->loc_tree).empty());
    EXPECT_TRUE(rows(window->poi_tree).empty());
    press_close_box(window->path());
    EXPECT_FALSE(window->is_open());
    EXPECT_TRUE(dialogs_.shown().empty());
    // The window's store is closed: the file can be replaced and opened again at once.
    ortelo::GeoCache again(db_path());
    again.record_poi("after");
}

TEST_F(StatisticsWindowTest, AStoreThatCannotBeOpenedGivesABoxAndNoWindow)
{
    fs::create_directories(db_path());  // a folder where the file should be
    const auto window = StatisticsWindow::open(context());
    EXPECT_EQ(window, nullptr);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "error");
    EXPECT_EQ(dialogs_.shown()[0].title, "Error");
    EXPECT_EQ(dialogs_.shown()[0].message.rfind("Could not open the location store:\n", 0), 0U)
        << dialogs_.shown()[0].message;
    EXPECT_EQ(tcl({"winfo", "children", "."}), "");
}

} // namespace
