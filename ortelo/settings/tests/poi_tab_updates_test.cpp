/*
 * Drives the tab's update, remove, verify and re-download actions against a real geocache.db and a
 * fake extract service. Earlier downloads are stored before the tab is built, a tree row is
 * selected where the action needs one, and the handler is called directly. The handlers leave slow
 * work to workers that post back to the Tk thread, so final results are checked only after events
 * have been pumped until the workers end. Missing files, held-back answers and SQL triggers
 * produce failures and overlaps on demand, and the outcome is read from the status line, the
 * boxes, the requests and the tables.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ortelo/settings/tests/poi_tab_fixture.hpp"
#include "platform/event.hpp"

namespace poi_tab_test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_kit::FakeResponse;

// Finland with two square sub-regions (South below 61°N, North above), Sweden (its file
// missing) and Denmark; Norway is not in the index.
class PoiUpdatesTest : public PoiTabTest {
protected:
    void SetUp() override
    {
        PoiTabTest::SetUp();
        // Countries carry an ISO code array; South and North have none and are tied to their
        // country by the parent id "finland".
        const json finland = extract_feature("finland", "europe", "Finland", service_.url("/finland.osm.pbf"),
                                             polygon_geometry({square_ring(19, 59, 32, 71)}), json::array({"FI"}));
        const json sweden = extract_feature("sweden", "europe", "Sweden", service_.url("/sweden.osm.pbf"), nullptr,
                                            json::array({"SE"}));
        const json denmark = extract_feature("denmark", "europe", "Denmark", service_.url("/denmark.osm.pbf"),
                                             nullptr, json::array({"DK"}));
        const json south = extract_feature("fi-south", "finland", "South", service_.url("/fi-south.osm.pbf"),
                                           polygon_geometry({square_ring(19, 59, 32, 61)}));
        const json north = extract_feature("fi-north", "finland", "North", service_.url("/fi-north.osm.pbf"),
                                           polygon_geometry({square_ring(19, 61, 32, 71)}));
        // The first index lists all five features, the second leaves out the two regions.
        service_.serve_indexes(json::array({finland, south, north, sweden, denmark}),
                               json::array({finland, sweden, denmark}));
        // The files hold 3, 2, 1 and 4 POIs, so a stored count tells which file was imported.
        service_.serve_extract("/finland.osm.pbf", pois_near(60.45, 22.27, 3, "Kahvila "));
        service_.serve_extract("/fi-south.osm.pbf", pois_near(60.17, 24.94, 2, "Etela "));
        service_.serve_extract("/fi-north.osm.pbf", pois_near(65.01, 25.47, 1, "Pohjoinen "));
        service_.serve_extract("/denmark.osm.pbf", pois_near(55.68, 12.57, 4, "Kaffe "));
        // Sweden has an address that answers 404, which tests a failing download; Norway has no
        // address at all, which tests a failing look-up.
        service_.http().on("GET", "/sweden.osm.pbf", FakeResponse::status_only(404, "gone"));
    }

    // Selects the tree row with this text.
    void select(const std::string& text)
    {
        // No match gives an empty item, and the assertion stops here before Tcl is asked to select
        // it. Setting the selection replaces the earlier one, so a test can pick rows one after
        // another.
        const std::string item = item_with_text(text);
        ASSERT_FALSE(item.empty()) << text;
        tcl({tab_->dl_tree, "selection", "set", item});
    }

    // Returns "code|region|POIs" per download record, in table order.
    static std::vector<std::string> records()
    {
        // Counts the rows really stored, not the recorded poi_count. An empty region_id marks a
        // whole-country download and counts all POIs of the country; otherwise only the region's
        // own rows count, as in "FI|fi-north|1".
        return column("SELECT d.country_code || '|' || d.region_id || '|' || "
                      "(SELECT COUNT(*) FROM geonames_poi p WHERE p.country_code = d.country_code AND "
                      "(d.region_id = '' OR p.region_id = d.region_id)) FROM geonames_downloads d "
                      "ORDER BY d.country_code, d.region_id");
    }

    // Stores `count` POIs for the country or region, recorded as `recorded`.
    static void store_short(const std::string& code, const std::string& name, int count, std::int64_t recorded,
                            const std::string& region_id = "", const std::string& region_name = "")
    {
        // store_download records the true number of POIs, so poi_count is overwritten afterwards
        // to make an entry look short: 8 stored with 10 recorded is 80 %. The name "Old" tells
        // these rows from imported ones.
        store_download(code, name, std::vector<StoredPoi>(static_cast<std::size_t>(count), StoredPoi{"Old", 60, 25, ""}),
                       region_id, region_name);
        sql("UPDATE geonames_downloads SET poi_count = ? WHERE country_code = ? AND region_id = ?",
            {std::to_string(recorded), code, region_id});
    }
};

TEST_F(PoiUpdatesTest, WithoutACountryOrRegionRowNothingHappens)
{
    store_download("FI", "Finland", {{"A", 60.4, 22.2, "Turku"}});
    auto& tab = build_tab();
    tab._update_selected();
    tab._delete_selected();
    // A city row is selected here, yet it is neither a country nor a region, so the answers match
    // those given without a selection.
    select("Turku");
    tab._update_selected();
    tab._delete_selected();
    EXPECT_EQ(boxes(), (std::vector<std::string>{"info|No selection|Select a country or region to update.",
                                                 "info|No selection|Select a country or region to remove.",
                                                 "info|No selection|Select a country or region to update.",
                                                 "info|No selection|Select a country or region to remove."}));
}

TEST_F(PoiUpdatesTest, UpdatingACountryDownloadsItWholeThroughTheDownloadButton)
{
    // Only a region is stored, but its country still gets a row of its own. Updating that row must
    // leave one record with an empty region id; a surviving "FI|fi-north" line would mean old and
    // new data overlap.
    store_download("FI", "Finland", {{"Old", 60.4, 22.2, ""}}, "fi-north", "North");
    auto& tab = build_tab();
    select("Finland (FI)");
    tab._update_selected();
    wait_idle();
    EXPECT_EQ(tab.country_var.str(), "Finland (FI)");
    EXPECT_EQ(option(tab.progress_label, "-text"), "Imported 3 POIs for Finland");
    EXPECT_EQ(records(), (std::vector<std::string>{"FI||3"})) << "the country's regions went with it";
}

TEST_F(PoiUpdatesTest, ACountryMissingFromTheListSaysSo)
{
    // The tree is filled from the stored records, so Norway can be selected although the index has
    // no address for it. The old POI must survive the failed look-up.
    store_download("NO", "Norway", {{"Old", 59.9, 10.7, ""}});
    auto& tab = build_tab();
    select("Norway (NO)");
    tab._update_selected();
    wait_idle();
    EXPECT_EQ(boxes(), (std::vector<std::string>{"error|Error|Could not find PBF URL for Norway (NO)."}));
    EXPECT_EQ(records(), (std::vector<std::string>{"NO||1"}));
}

TEST_F(PoiUpdatesTest, UpdatingARegionReplacesOnlyThatRegion)
{
    store_download("FI", "Finland", {{"Old", 60.2, 24.9, ""}}, "fi-south", "South");
    // North is stored with 2 POIs while its file holds 1, so a count still at 2 afterwards proves
    // that it was left alone. South goes from 1 to 2.
    store_download("FI", "Finland", {{"Old", 65.0, 25.4, ""}, {"Old 2", 65.0, 25.4, ""}}, "fi-north", "North");
    auto& tab = build_tab();
    select("\u25A3 South");
    tab._update_selected();
    // No events have been handled since the call, so this sees the state while the look-up is
    // still open.
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal") << "the look-up disables nothing";
    wait_idle();
    EXPECT_EQ(option(tab.progress_label, "-text"), "Imported 2 POIs for Finland");
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
    EXPECT_EQ(records(), (std::vector<std::string>{"FI|fi-north|2", "FI|fi-south|2"}));
    // The stored name must stay plain: the square in front belongs to the tree text, and saving it
    // would show it twice after the next rebuild.
    EXPECT_EQ(column("SELECT region_name FROM geonames_downloads WHERE region_id = 'fi-south'"),
              (std::vector<std::string>{"South"}));
    EXPECT_FALSE(item_with_text("\u25A3 South").empty()) << "the row keeps its label";
}

TEST_F(PoiUpdatesTest, ARegionGoneFromTheIndexIsNotDownloaded)
{
    store_download("FI", "Finland", {{"Old", 60.2, 24.9, ""}}, "fi-east", "East");
    auto& tab = build_tab();
    select("\u25A3 East");
    tab._update_selected();
    wait_idle();
    EXPECT_EQ(boxes(), (std::vector<std::string>{"error|Error|Could not find PBF URL for region \u25A3 East."}));
    EXPECT_EQ(records(), (std::vector<std::string>{"FI|fi-east|1"}));

    // Without the index no region can be looked up (a new tab: a new manager asks again).
    service_.http().on("GET", "/index-v1.json", FakeResponse::status_only(500));
    build_tab();
    select("\u25A3 East");
    // build_tab() has replaced the tab that the reference above was bound to, so the new one is
    // reached through tab_.
    tab_->_update_selected();
    wait_idle();
    EXPECT_EQ(boxes().back(), "error|Error|Could not fetch Geofabrik index.");
}

TEST_F(PoiUpdatesTest, RemovingARegionACountryOrNothing)
{
    store_download("FI", "Finland", {{"S", 60.2, 24.9, ""}}, "fi-south", "South");
    store_download("FI", "Finland", {{"N", 65.0, 25.4, ""}}, "fi-north", "North");
    store_download("DK", "Denmark", {{"K", 55.6, 12.5, ""}});
    auto& tab = build_tab();

    select("\u25A3 South");
    tab._delete_selected();  // answered No
    wait_idle();
    EXPECT_EQ(records().size(), 3U);

    // The answer has to be scripted before the handler runs, because the question is asked during
    // the call. Without one the box counts as answered No, as above.
    dialogs_.answer_yes_no(true);
    select("\u25A3 South");
    tab._delete_selected();
    wait_idle();
    EXPECT_EQ(records(), (std::vector<std::string>{"DK||1", "FI|fi-north|1"}));
    EXPECT_EQ(option(tab.progress_label, "-text"), "Removed \u25A3 South");

    dialogs_.answer_yes_no(true);
    // Finland has no whole-country record here, just the remaining North region, and removing the
    // country must take that along.
    select("Finland (FI)");
    tab._delete_selected();
    wait_idle();
    EXPECT_EQ(records(), (std::vector<std::string>{"DK||1"}));
    // records() starts from the download table and would not show POIs left behind without a
    // record, so the POI table is checked itself.
    EXPECT_EQ(column("SELECT COUNT(*) FROM geonames_poi WHERE country_code = 'FI'"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(option(tab.progress_label, "-text"), "Removed Finland (FI)");
    EXPECT_EQ(tree_lines().size(), 1U);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"yes_no|Confirm delete|Remove POI data for region \u25A3 South?",
                                                 "yes_no|Confirm delete|Remove POI data for region \u25A3 South?",
                                                 "yes_no|Confirm delete|Remove all POI data for Finland (FI)?"}));
}

TEST_F(PoiUpdatesTest, AFailedRemovalShowsItsErrorAndRebuildsTheTree)
{
    store_download("DK", "Denmark", {{"K", 55.6, 12.5, ""}});
    auto& tab = build_tab();
    // A trigger is part of the database file, so it also stops the delete made on the tab's own
    // connection. The count of 1 below shows that the POI stayed together with its record.
    sql("CREATE TRIGGER no_delete BEFORE DELETE ON geonames_downloads BEGIN SELECT RAISE(ABORT, 'kept'); END");
    dialogs_.answer_yes_no(true);
    select("Denmark (DK)");
    tab._delete_selected();
    wait_idle();
    ASSERT_EQ(boxes().size(), 2U);
    EXPECT_THAT(boxes()[1], testing::StartsWith("error|Error|Could not remove Denmark (DK):\n"));
    EXPECT_THAT(boxes()[1], HasSubstr("kept"));
    EXPECT_EQ(records(), (std::vector<std::string>{"DK||1"}));
    EXPECT_EQ(tree_lines().size(), 1U);
}

// ---- bulk runs ----

TEST_F(PoiUpdatesTest, VerifyDownloadsExactlyTheShortEntries)
{
    // Three of the four entries are short, which fixes the "of 3" in the progress texts. Norway
    // takes the second place although it is skipped, so Sweden is shown as 3/3.
    store_short("DK", "Denmark", 9, 10);                         // 90 %: passes
    store_short("FI", "Finland", 8, 10, "fi-south", "South");    // 80 %: downloaded, succeeds
    store_short("NO", "Norway", 0, 0);                           // nothing: not in the list, skipped
    store_short("SE", "Sweden", 0, 0);                           // nothing: its file is missing, fails
    auto& tab = build_tab();
    // Every text the status line is given, as the widget command is called.
    std::vector<std::string> statuses;
    // The label keeps just its latest text, so an execution trace collects the earlier ones. Tcl
    // passes the whole command as one string; split as a list, a text change has four words:
    // widget, configure, -text and the value. The trace must be in place before the run starts.
    const std::string seen = interp_->command([&](const tk::CommandArgs& args) {
        const auto words = tk::Obj(args.str(0)).elements();
        if (words.size() == 4 && words[1] == "configure" && words[2] == "-text") {
            statuses.push_back(words[3]);
        }
    });
    tcl({"trace", "add", "execution", tab.progress_label, "enter", seen});
    tab._verify_all();
    // Checked before events are handled, so the end of the run cannot have enabled the buttons
    // again yet.
    EXPECT_EQ(option(tab.dl_button, "-state"), "disabled");
    EXPECT_EQ(option(tab.verify_btn, "-state"), "disabled");
    EXPECT_EQ(option(tab.redownload_btn, "-state"), "normal");
    EXPECT_EQ(option(tab.progress_label, "-text"), "Checking data integrity...");
    wait_idle();
    // Only South succeeded: the skipped Norway and the failed Sweden are not counted, and Sweden's
    // reason goes to the log.
    EXPECT_EQ(option(tab.progress_label, "-text"), "Done. Updated 1 entries.");
    EXPECT_EQ(tab.progress_var.number(), 100.0);
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
    EXPECT_EQ(option(tab.verify_btn, "-state"), "normal");
    EXPECT_TRUE(service_.http().requests("/denmark.osm.pbf").empty());
    EXPECT_EQ(service_.http().requests("/fi-south.osm.pbf").size(), 1U);
    EXPECT_EQ(service_.http().requests("/sweden.osm.pbf").size(), 1U);
    EXPECT_EQ(records(), (std::vector<std::string>{"DK||9", "FI|fi-south|2", "NO||0", "SE||0"}));
    EXPECT_THAT(log_text(), HasSubstr("[ERROR] POI Database: Sweden was not updated: Download failed: "));
    // A superset check, since other texts may pass through the label; the order is not tested.
    EXPECT_THAT(statuses, testing::IsSupersetOf({"Updating 3 entries: Finland (FI), Norway (NO), Sweden (SE)",
                                                 "Downloading Finland/South (1/3)...",
                                                 "Skipping Norway \u2014 no PBF URL found",
                                                 "Downloading Sweden (3/3)..."}));
}

TEST_F(PoiUpdatesTest, VerifyWithEverythingCompleteSaysSo)
{
    store_short("DK", "Denmark", 4, 4);
    auto& tab = build_tab();
    tab._verify_all();
    wait_idle();
    EXPECT_EQ(option(tab.progress_label, "-text"), "All 1 entries verified \u2014 data is complete.");
    EXPECT_EQ(tab.progress_var.number(), 100.0);
    EXPECT_EQ(option(tab.verify_btn, "-state"), "normal");
}

TEST_F(PoiUpdatesTest, AnImportFailingInItsBatchesKeepsItsOldRowsWhileTheNextCommits)
{
    store_short("DK", "Denmark", 1, 1);
    store_short("FI", "Finland", 2, 2);
    // The POIs are named Bomb1 to Bomb3 and the trigger aborts on the second, so the import fails
    // after a row has already gone in. Denmark is thus a test of rollback, not of a failed
    // download.
    service_.serve_extract("/denmark.osm.pbf", pois_near(55.68, 12.57, 3, "Bomb"));
    sql("CREATE TRIGGER boom BEFORE INSERT ON geonames_poi WHEN NEW.name = 'Bomb2' "
        "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    auto& tab = build_tab();
    tab._redownload_all();
    wait_idle();
    EXPECT_EQ(boxes(), (std::vector<std::string>{
                           "yes_no|Re-download all|Re-download all 2 entries?\n\nDenmark, Finland\n\nThis will update "
                           "POI data with geographic hierarchy (state/city)."}));
    EXPECT_TRUE(service_.http().requests("/denmark.osm.pbf").empty()) << "answered No";

    dialogs_.answer_yes_no(true);
    tab._redownload_all();
    wait_idle();
    EXPECT_EQ(option(tab.progress_label, "-text"), "Done. Re-downloaded 1 entries.");
    EXPECT_EQ(records(), (std::vector<std::string>{"DK||1", "FI||3"}));
    // The count alone could not tell the old row from a leftover Bomb1, hence the look at the
    // name.
    EXPECT_EQ(column("SELECT name FROM geonames_poi WHERE country_code = 'DK'"), (std::vector<std::string>{"Old"}));
    for (const std::string& button : {tab.dl_button, tab.verify_btn, tab.redownload_btn}) {
        EXPECT_EQ(option(button, "-state"), "normal") << button;
    }
}

TEST_F(PoiUpdatesTest, ReDownloadWithNothingDownloadedSaysSo)
{
    auto& tab = build_tab();
    tab._redownload_all();
    wait_idle();
    EXPECT_EQ(boxes(), (std::vector<std::string>{"info|Nothing to download|No countries downloaded yet."}));
}

TEST_F(PoiUpdatesTest, ClosingDuringARunLetsItFinishQuietly)
{
    store_short("DK", "Denmark", 0, 4);
    // Holding the file back keeps the worker busy while the tab is closed, without relying on
    // timing.
    serve_held_back("/denmark.osm.pbf", testing_kit::pbf_bytes(pois_near(55.68, 12.57, 4, "Kaffe ")));
    auto& tab = build_tab();
    tab._verify_all();
    // The counter is shared and outlives the tab; wait_idle() would need tab_, which is emptied
    // below.
    const auto workers = tab.worker_count();
    // Waits until the run has reached the server, so that closing happens in the middle of it. The
    // frame and the tab go first and the answer is released after that, so the import ends with no
    // window left.
    tk::testing::pump_until([&] { return !service_.http().requests("/denmark.osm.pbf").empty(); });
    tcl({"destroy", tab.frame});
    tab_.reset();
    release_held();
    tk::testing::pump_until([&] { return workers->load() == 0; });
    // The import still commits its 4 POIs after the tab is gone.
    EXPECT_EQ(records(), (std::vector<std::string>{"DK||4"}));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PoiUpdatesTest, TheTkThreadTakesEventsWhileTheIndexIsHeldBack)
{
    store_download("FI", "Finland", {{"Old", 60.2, 24.9, ""}}, "fi-south", "South");
    const std::string index = json{{"features", json::array({extract_feature("fi-south", "finland", "South",
                                                                             service_.url("/fi-south.osm.pbf"))})}}
                                  .dump();
    serve_held_back("/index-v1.json", index, "application/json");
    auto& tab = build_tab();
    select("\u25A3 South");
    tab._update_selected();
    // The request must have arrived before the timer is set, otherwise the timer could fire before
    // the wait begins.
    tk::testing::pump_until([&] { return !service_.http().requests("/index-v1.json").empty(); });
    // While the answer is held back, timers and clicks still run.
    bool fired = false;
    // If the Tk thread were blocked on the index, this timer would never fire and the pump would
    // not see it.
    interp_->after(1ms, [&] { fired = true; });
    tk::testing::pump_until([&] { return fired; });
    tab._update_selected();  // a second update may start meanwhile
    release_held();
    wait_idle();
    EXPECT_EQ(option(tab.progress_label, "-text"), "Imported 2 POIs for Finland");
    // Two updates of the same region leave 2 POIs and not 4, because an import replaces the
    // region's rows.
    EXPECT_EQ(records(), (std::vector<std::string>{"FI|fi-south|2"}));
}

TEST_F(PoiUpdatesTest, AMalformedIndexEndsTheRegionUpdateVisibly)
{
    store_download("FI", "Finland", {{"Old", 60.2, 24.9, ""}}, "fi-south", "South");
    service_.http().on("GET", "/index-v1.json", FakeResponse::text(R"({"features": [{"id": "fi-south"}]})"));
    auto& tab = build_tab();
    select("\u25A3 South");
    tab._update_selected();
    wait_idle();
    // The parse error ends up in the status line, and the download button must be usable again.
    EXPECT_THAT(option(tab.progress_label, "-text"), HasSubstr("has no \"properties\""));
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");

    tab._verify_all();  // the stored region is complete: nothing to do
    wait_idle();
    // With 1 POI stored, a recorded 10 makes the region short at 10 %, so this second verify has
    // to read the broken index and fails on it.
    sql("UPDATE geonames_downloads SET poi_count = 10");
    tab._verify_all();
    wait_idle();
    EXPECT_THAT(option(tab.progress_label, "-text"), testing::StartsWith("Verify failed: "));
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
    EXPECT_EQ(option(tab.verify_btn, "-state"), "normal");
}

} // namespace
} // namespace poi_tab_test
