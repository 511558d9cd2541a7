/*
 * Drives the tab for downloading and listing POI data through Tk widgets, with a fake HTTP service
 * behind it and a store on disk. A test first fills the store and sets the service's answers,
 * since building the tab reads both; then it types, chooses or clicks, handles events until the
 * workers are idle, and reads back widgets, message boxes, run log and database rows. The tests on
 * CountryChoiceTest cover the chooser, the size probe and the download, up to closing in
 * mid-transfer. Those on PoiTabTest store data directly and check the tree, its totals and what a
 * selection stands for.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ortelo/settings/tests/poi_tab_fixture.hpp"
#include "platform/event.hpp"

namespace poi_tab_test {
namespace {

using namespace std::chrono_literals;
using ortelo::settings::SelectedInfo;
using testing::HasSubstr;
using testing_kit::FakeResponse;

// A hostile name: Tcl would run or choke on it if it were ever pasted into script text.
const std::string HOSTILE = "[exec rm -rf ~] {x";

// Serves an index of Germany, France, Algeria and a hostile country, each with its file.
class CountryChoiceTest : public PoiTabTest {
protected:
    // Both indexes get the same list, without outlines. The linked files are left to the tests
    // that need them, which serve a file, hold it back or set an error for it.
    void serve_countries()
    {
        const json features = json::array({
            extract_feature("germany", "europe", "Germany", service_.url("/germany.osm.pbf"), nullptr, json::array({"DE"})),
            extract_feature("france", "europe", "France", service_.url("/france.osm.pbf"), nullptr, json::array({"FR"})),
            extract_feature("algeria", "africa", "Algeria", service_.url("/algeria.osm.pbf"), nullptr, json::array({"DZ"})),
            extract_feature("hostile", "europe", HOSTILE, service_.url("/hostile.osm.pbf"), nullptr, json::array({"HX"})),
        });
        service_.serve_indexes(features, features);
    }

    // Puts `text` into the chooser and lets the filter run.
    void type_text(const std::string& text)
    {
        tab_->country_var.set(tk::Obj(text));
        // The filter waits for a pause in typing, so events are handled for 200 ms until it has
        // run.
        tk::testing::pump_past(*interp_, 200ms);
    }

    // Returns whether the filter dropped the list down since the last call.
    bool list_dropped_down() { return !std::exchange(dropped_down_, {}).empty(); }

    // Chooses a chooser row as the user does: the text, then the selection event.
    void choose(const std::string& row)
    {
        type_text(row);
        // Tk sends this event when a user picks a row, not when the variable changes, so it has to
        // be generated.
        tcl({"event", "generate", tab_->country_combo, "<<ComboboxSelected>>"});
    }

};

TEST_F(CountryChoiceTest, ListsSuggestionsOfTheLargestUndownloadedCountriesThenEveryCountry)
{
    serve_countries();
    {
        // The suggestions are ranked by these records: three for France give "3 images", one for
        // Germany gives "1 images". Closing the cache ends this connection before the tab reads
        // the file.
        ortelo::GeoCache cache(ortelo::geocache_db_path());
        for (int i = 0; i < 3; ++i) {
            cache.record_location("France", "", "Paris " + std::to_string(i));
        }
        cache.record_location("Germany", "Bayern", "M\u00FCnchen");
        cache.record_location("Deutschland", "", "Berlin");  // not the index's name
        cache.record_location("Algeria", "", "Algiers");
        cache.close();
    }
    // Algeria has a location record too, but its stored region keeps it out of the suggestions; it
    // stays in the full list.
    store_download("DZ", "Algeria", {{"Cafe", 36.7, 3.0, ""}}, "north", "North");  // one region counts
    auto& tab = build_tab();
    // The index starts with Germany, yet the full list comes sorted by name. '[' (91) follows the
    // capital letters (65 to 90), so the hostile name is last.
    EXPECT_EQ(listed_rows(), (std::vector<std::string>{
                                 "\u2605 France (FR) \u2014 3 images", "\u2605 Germany (DE) \u2014 1 images",
                                 std::string(ortelo::settings::SEPARATOR_ROW), "Algeria (DZ)", "France (FR)",
                                 "Germany (DE)", HOSTILE + " (HX)"}));
    EXPECT_EQ(tab.all_rows(), listed_rows());
}

TEST_F(CountryChoiceTest, WithoutAnIndexTheChooserStaysEmptyAndTheRunLogSaysWhy)
{
    // The answer is set before the tab is built, since building it loads the country list.
    service_.http().on("GET", "/index-v1-nogeom.json", FakeResponse::status_only(503));
    build_tab();
    EXPECT_TRUE(listed_rows().empty());
    EXPECT_THAT(log_text(), HasSubstr("Geofabrik index fetch failed: "));
}

TEST_F(CountryChoiceTest, TypingNarrowsTheListAndDropsItDownOnlyWhenNarrowed)
{
    serve_countries();
    auto& tab = build_tab();
    const std::vector<std::string> all = listed_rows();
    tab.country_var.set(tk::Obj("g"));
    // GER is matched regardless of case and anywhere in the row, so Algeria stays as well as
    // Germany.
    tab.country_var.set(tk::Obj("GER"));  // only the last change before the pause is filtered
    tk::testing::pump_past(*interp_, 200ms);
    EXPECT_EQ(listed_rows(), (std::vector<std::string>{"Algeria (DZ)", "Germany (DE)"}));
    EXPECT_TRUE(list_dropped_down());

    // A text without a match and a blank one both bring back the full list, and an unnarrowed list
    // is not dropped down. Reading list_dropped_down clears its record, so each round sees only
    // its own change.
    for (const char* text : {"xyz", "", "  "}) {
        tab.country_var.set(tk::Obj(text));
        tk::testing::pump_past(*interp_, 200ms);
        EXPECT_EQ(listed_rows(), all) << "'" << text << "'";
        EXPECT_FALSE(list_dropped_down()) << "'" << text << "'";
    }
    tab.country_var.set(tk::Obj(")"));  // every row holds it
    tk::testing::pump_past(*interp_, 200ms);
    EXPECT_EQ(listed_rows(), all);
    EXPECT_FALSE(list_dropped_down());
}

TEST_F(CountryChoiceTest, TheSizeProbeShowsKilobytesMegabytesOrUnknown)
{
    serve_countries();
    // These two sizes sit on either side of the switch: 999,999 / 1024 is 976.6, shown as 977 KB,
    // and one byte more is shown as 1.0 MB.
    service_.serve_file("/germany.osm.pbf", std::string(999'999, 'x'));
    service_.serve_file("/france.osm.pbf", std::string(1'000'000, 'x'));
    service_.http().on("GET", "/algeria.osm.pbf", FakeResponse::status_only(404, "gone"));
    auto& tab = build_tab();
    struct Case {
        std::string row;
        std::string shown;
    };
    for (const Case& c : {Case{"Germany (DE)", "977 KB"}, Case{"France (FR)", "1.0 MB"},
                          Case{"Algeria (DZ)", "size unknown"}, Case{"Atlantis (QQ)", "URL not found"}}) {
        choose(c.row);
        EXPECT_EQ(option(tab.size_label, "-text"), "checking size...") << c.row;
        wait_idle();
        EXPECT_EQ(option(tab.size_label, "-text"), c.shown) << c.row;
    }
    // The label still shows the text left by Atlantis, because choosing the separator does not
    // touch it.
    choose(std::string(ortelo::settings::SEPARATOR_ROW));
    wait_idle();
    EXPECT_EQ(option(tab.size_label, "-text"), "URL not found") << "the separator starts no probe";
    for (const auto& request : service_.http().requests()) {
        if (request.path != "/index-v1-nogeom.json") {
            // The probe asks for headers only; a GET here would mean that choosing a row had
            // fetched a whole country.
            EXPECT_EQ(request.method, "HEAD") << request.path;
        }
    }
}

TEST_F(CountryChoiceTest, DownloadWarnsWithoutAUsableChoice)
{
    serve_countries();
    auto& tab = build_tab();
    // The chooser is still empty at this call and holds the separator at the next; the two cases
    // have warnings of their own.
    tab._download();
    type_text(std::string(ortelo::settings::SEPARATOR_ROW));
    tab._download();
    EXPECT_EQ(boxes(), (std::vector<std::string>{"warning|No country selected|Please select a country to download.",
                                                 "warning|Invalid selection|Please select a valid country."}));
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
}

TEST_F(CountryChoiceTest, ADownloadStoresTheCountryAndShowsItInTheTree)
{
    serve_countries();
    serve_held_back("/germany.osm.pbf", testing_kit::pbf_bytes(pois_near(52.5, 13.4, 3)));  // until seen running
    store_download("DE", "Germany", {{"Old", 50.0, 8.0, ""}}, "bayern", "Bayern");
    auto& tab = build_tab();
    // A suggestion row has to lead to the same country as the plain row "Germany (DE)"; its star
    // and image count are not part of the name.
    type_text("\u2605 Germany (DE) \u2014 3 images");
    tk::testing::click(*interp_, tab.dl_button);
    EXPECT_EQ(option(tab.dl_button, "-state"), "disabled");
    // The reply was held so the disabled button could be seen; the download cannot finish without
    // this release.
    release_held();
    wait_idle();
    EXPECT_EQ(option(tab.progress_label, "-text"), "Imported 3 POIs for Germany");
    EXPECT_EQ(tab.progress_var.number(), 100.0);
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
    EXPECT_EQ(column("SELECT region_id || '|' || country_name || '|' || poi_count FROM geonames_downloads"),
              (std::vector<std::string>{"|Germany|3"}))
        << "the whole country replaced its region";
    // The assertion stops the test before the tree is indexed if it is empty. One line means that
    // the former region row is gone and no city rows were added.
    ASSERT_EQ(tree_lines().size(), 1U);
    EXPECT_THAT(tree_lines()[0], testing::StartsWith("0|  Germany (DE)|\u2713 3|"));
}

TEST_F(CountryChoiceTest, AFailedDownloadLeavesTheBarAtZeroAndTheTreeAsItWas)
{
    serve_countries();
    service_.http().on("GET", "/germany.osm.pbf", FakeResponse::status_only(404, "gone"));
    store_download("FR", "France", {{"Caf\u00E9", 48.8, 2.3, "Paris"}});
    auto& tab = build_tab();
    const auto before = tree_lines();
    type_text("Germany (DE)");
    tab._download();
    wait_idle();
    EXPECT_THAT(option(tab.progress_label, "-text"), testing::StartsWith("Download failed: "));
    EXPECT_EQ(tab.progress_var.number(), 0.0);
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
    EXPECT_EQ(tree_lines(), before);
}

TEST_F(CountryChoiceTest, HostileNamesAreShownLiterally)
{
    serve_countries();
    service_.serve_extract("/hostile.osm.pbf", pois_near(10, 10, 1, HOSTILE));
    auto& tab = build_tab();
    EXPECT_EQ(listed_rows().back(), HOSTILE + " (HX)");
    type_text(HOSTILE + " (HX)");
    tab._download();
    wait_idle();
    EXPECT_EQ(option(tab.progress_label, "-text"), "Imported 1 POIs for " + HOSTILE);
    EXPECT_THAT(tree_lines().at(0), testing::StartsWith("0|  " + HOSTILE + " (HX)|"));
    EXPECT_EQ(tab._get_selected_info(), SelectedInfo{});
    tcl({tab.dl_tree, "selection", "set", item_with_text(HOSTILE + " (HX)")});
    EXPECT_EQ(tab._get_selected_info().display_name, HOSTILE + " (HX)");
}

TEST_F(CountryChoiceTest, ClosingDuringADownloadStoresTheDataAndReportsNothing)
{
    serve_countries();
    serve_held_back("/germany.osm.pbf", testing_kit::pbf_bytes(pois_near(48.1, 11.5, 2)));
    auto& tab = build_tab();
    type_text("Germany (DE)");
    tab._download();
    // The counter is taken out first because `tab` refers to an object that tab_.reset() destroys,
    // while the counter is still read afterwards.
    const auto workers = tab.worker_count();
    // Closing must happen in mid-download, so the test waits until the server has seen the
    // request; its reply is still held.
    tk::testing::pump_until([&] { return !service_.http().requests("/germany.osm.pbf").empty(); });
    tcl({"destroy", tab.frame});
    tab_.reset();
    release_held();
    tk::testing::pump_until([&] { return workers->load() == 0; });
    EXPECT_EQ(column("SELECT COUNT(*) FROM geonames_poi WHERE country_code = 'DE'"), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(CountryChoiceTest, AStoreThatCannotBeOpenedEndsEveryActionVisibly)
{
    serve_countries();
    // SQLite cannot open a directory as a database, so reading the tree, listing the countries and
    // storing a download each fail with a message of their own.
    std::filesystem::create_directories(ortelo::geocache_db_path());  // a folder where the file should be
    auto& tab = build_tab();
    EXPECT_THAT(option(tab.progress_label, "-text"), testing::StartsWith("Could not read the downloaded data: "));
    EXPECT_TRUE(listed_rows().empty());
    EXPECT_THAT(log_text(), HasSubstr("the country list could not be loaded"));
    tab.country_var.set(tk::Obj("Germany (DE)"));
    tab._download();
    wait_idle();
    EXPECT_THAT(option(tab.progress_label, "-text"), testing::StartsWith("Download failed: "));
    EXPECT_EQ(option(tab.dl_button, "-state"), "normal");
    EXPECT_EQ(tab.progress_var.number(), 0.0);
}

// ---- the tree ----

TEST_F(PoiTabTest, TheTreeShowsEachStoredStateWithItsMarks)
{
    // Germany whole: 3 POIs in two cities and one without a city.
    store_download("DE", "Germany",
                   {{"A", 52.5, 13.4, "Berlin"}, {"B", 52.5, 13.4, "Berlin"}, {"C", 48.1, 11.5, "M\u00FCnchen"},
                    {"D", 50.0, 8.0, ""}},
                   "", "", "2025-01-02T03:04:05", 2'000'000);
    // France: two regions, one short of its record (8 of 10), the other without a name.
    std::vector<StoredPoi> eight(8, StoredPoi{"P", 43.3, 5.4, ""});
    store_download("FR", "France", eight, "provence", "Provence", "2026-05-01T00:00:00", 500'000);
    // The record held the 8 POIs just stored; raising it to 10 makes the region short by 2.
    sql("UPDATE geonames_downloads SET poi_count = 10 WHERE region_id = 'provence'");
    store_download("FR", "France", {{"Q", 48.8, 2.3, ""}}, "ile-de-france", "", "2026-06-01T00:00:00", 1'500'000);
    // Austria: recorded 1,234, nothing stored; Belgium: nothing recorded, nothing stored, no date.
    store_download("AT", "Austria", {}, "", "", "2024-02-02T00:00:00");
    sql("UPDATE geonames_downloads SET poi_count = 1234 WHERE country_code = 'AT'");
    store_download("BE", "Belgium", {});
    sql("UPDATE geonames_downloads SET poi_count = NULL, downloaded_at = NULL, file_size = NULL "
        "WHERE country_code = 'BE'");
    auto& tab = build_tab();
    // The mark compares stored with recorded POIs: all there gives a tick, some a warning sign,
    // none a cross. France adds up its regions: 8 + 1 = 9 stored, 10 + 1 = 11 recorded, 500,000 +
    // 1,500,000 bytes / 1,048,576 = 1.9 MB, and the later of the two dates. A region without a
    // name goes by its id.
    EXPECT_EQ(tree_lines(), (std::vector<std::string>{
                                "0|  Austria (AT)|\u2717 0 / 1,234|2024-02-02|?",
                                "0|  Belgium (BE)|\u2717 0|?|?",
                                "0|  France (FR)|\u26A0 9 / 11|2026-06-01|1.9 MB",
                                "1|  \u25A3 ile-de-france|\u2713 1|2026-06-01|1.4 MB",
                                "1|  \u25A3 Provence|\u26A0 8 / 10|2026-05-01|488 KB",
                                "0|  Germany (DE)|\u2713 4|2025-01-02|1.9 MB",
                                "1|  Berlin|2 POIs||",
                                "1|  M\u00FCnchen|1 POIs||",
                                "1|  (unknown city)|1 POIs||",
                            }));
    // The stored French POIs name no city, so there is no breakdown to show for them; in the
    // Italian test below each POI has a city and the notice is empty.
    EXPECT_EQ(option(tab._redownload_notice, "-text"), "\u26A0 Re-download countries to see city breakdown.");
    for (const std::string& item : interp_->call_obj({tab.dl_tree, "children", ""}).elements()) {
        EXPECT_EQ(tcl({tab.dl_tree, "item", item, "-open"}), "0");
    }
}

TEST_F(PoiTabTest, AWholeCountryBesideRegionsIsListedAsFullCountry)
{
    store_download("IT", "Italy", {{"A", 41.9, 12.5, "Roma"}}, "", "", "2026-01-01T00:00:00", 100);
    store_download("IT", "Italy", {{"B", 45.4, 9.2, "Milano"}}, "nord-ovest", "Nord-Ovest", "2026-02-01T00:00:00", 100);
    auto& tab = build_tab();
    // The full-country row counts the Italian POIs of both downloads, so it shows 2 although it
    // was stored with 1. Sizes of 100 and 200 bytes round down to 0 KB.
    EXPECT_EQ(tree_lines(), (std::vector<std::string>{
                                "0|  Italy (IT)|\u2713 2|2026-02-01|0 KB",
                                "1|  \u25A3 (full country)|\u2713 2|2026-01-01|0 KB",
                                "1|  \u25A3 Nord-Ovest|\u2713 1|2026-02-01|0 KB",
                                "1|  Milano|1 POIs||",
                                "1|  Roma|1 POIs||",
                            }));
    EXPECT_EQ(option(tab._redownload_notice, "-text"), "");

    struct Case {
        std::string row;
        SelectedInfo info;
    };
    // A whole country has no region id, whether chosen by its top row or by the full-country row.
    // A city row yields an empty result, as it is not a download of its own.
    const std::vector<Case> cases{
        {"Italy (IT)", {"IT", std::nullopt, "Italy (IT)"}},
        {"\u25A3 (full country)", {"IT", std::nullopt, "\u25A3 (full country)"}},
        {"\u25A3 Nord-Ovest", {"IT", "nord-ovest", "\u25A3 Nord-Ovest"}},
        {"Milano", {}},
    };
    for (const Case& c : cases) {
        const std::string item = item_with_text(c.row);
        ASSERT_FALSE(item.empty()) << c.row;
        // Roma is selected along with each row to show that only the first selected item counts.
        tcl({tab.dl_tree, "selection", "set", tk::Obj::list({item, item_with_text("Roma")})});
        EXPECT_EQ(tab._get_selected_info(), c.info) << c.row;
    }
    tcl({tab.dl_tree, "selection", "set", tk::Obj::list({})});
    EXPECT_EQ(tab._get_selected_info(), SelectedInfo{});
}

TEST_F(PoiTabTest, NoDownloadsGiveAnEmptyTreeAndNoNotice)
{
    auto& tab = build_tab();
    EXPECT_TRUE(tree_lines().empty());
    EXPECT_EQ(option(tab._redownload_notice, "-text"), "");
    // The buttons stay enabled even when there is no row to act on.
    for (const std::string& button : {tab.update_btn, tab.remove_btn, tab.verify_btn, tab.redownload_btn}) {
        EXPECT_EQ(option(button, "-state"), "normal") << button;
    }
}

} // namespace
} // namespace poi_tab_test
