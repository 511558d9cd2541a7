/*
 * Runs the offer to download local POI data end to end: a worker thread makes the blocking call
 * while the test thread handles the Tk events that show the windows and carry the answer back. A
 * test starts a call, waits for the offer window, invokes a button or destroys the window, and
 * pumps events until the result is there. Both threads use one shared context, which must point at
 * the live interpreter before a call starts. Return values, run log, stored rows and HTTP requests
 * show the outcome. The last test puts the offer inside a whole image run.
 */
#include <chrono>
#include <filesystem>
#include <atomic>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/pipeline/process_images.hpp"
#include "ortelo/pipeline/tests/pipeline_test_support.hpp"
#include "ortelo/settings/download_offer.hpp"
#include "ortelo/settings/tests/poi_tab_fixture.hpp"
#include "platform/event.hpp"
#include "tk/modal_window.hpp"
#include "tk/testing/screen_fit.hpp"
#include "tk/testing/top_windows.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/photo_fixtures.hpp"

namespace poi_tab_test {
namespace {

using namespace std::chrono_literals;
using ortelo::settings::DownloadOfferContext;
using testing::HasSubstr;
using testing_kit::FakeResponse;

constexpr double SOUTH_LAT = 60.17;   // Helsinki: inside the South sub-region
// The South ring ends at latitude 61 and the North ring begins at 64, so 62.50 falls in the gap
// and only the country's ring holds it.
constexpr double MIDDLE_LAT = 62.50;  // inside Finland, outside both sub-regions
constexpr double LON = 24.94;

// Counts the occurrences of `part` in `text`.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Finland with a South and a North sub-region and a gap between them; the offer is called from
// a test thread while this thread runs the Tk events.
class DownloadOfferTest : public PoiTabTest {
protected:
    void SetUp() override
    {
        PoiTabTest::SetUp();
        const json finland = extract_feature("finland", "europe", "Finland", service_.url("/finland.osm.pbf"),
                                             polygon_geometry({square_ring(19, 59, 32, 71)}), json::array({"FI"}));
        const json south = extract_feature("fi-south", "finland", "South", service_.url("/fi-south.osm.pbf"),
                                           polygon_geometry({square_ring(19, 59, 32, 61)}));
        const json north = extract_feature("fi-north", "finland", "North", service_.url("/fi-north.osm.pbf"),
                                           polygon_geometry({square_ring(19, 64, 32, 71)}));
        service_.serve_indexes(json::array({finland, south, north}), json::array({finland}));
        // The files hold different numbers of POIs, 3 for the country and 2 for South, so a count
        // in the log tells which one was imported.
        service_.serve_extract("/finland.osm.pbf", pois_near(MIDDLE_LAT, LON, 3, "Kahvila "));
        service_.serve_extract("/fi-south.osm.pbf", pois_near(SOUTH_LAT, LON, 2, "Etela "));
        // The context keeps a plain pointer into the optional, so a test that replaces the
        // interpreter has to set this and the poster again.
        context_.interp = &*interp_;
        context_.poster = interp_->poster();
        interp_->update();
    }

    // Calls the offer on a thread of its own, as the run's worker does.
    std::future<bool> offer(const std::string& code, const std::string& name, double lat)
    {
        // The async policy is needed: a deferred call would never start, since wait_for would keep
        // reporting deferred instead of ready. The strings are copied into the lambda, but the
        // context is used through `this`, so the call has to end before the fixture does.
        return std::async(std::launch::async, [this, code, name, lat] {
            return ortelo::settings::_auto_download_country(context_, code, name, lat, LON);
        });
    }

    // Handles events until the call has returned; returns its result.
    static bool result_of(std::future<bool>& call)
    {
        // Calling get() at once would block the thread that has to show the window and take the
        // answer, while the worker waits for that answer.
        tk::testing::pump_until([&] { return call.wait_for(0s) == std::future_status::ready; });
        return call.get();
    }

    // Returns the open toplevel of "." whose path starts with `stem`, or "".
    std::string window(const std::string& stem)
    {
        for (const std::string& child : interp_->call_obj({"winfo", "children", "."}).elements()) {
            if (child.starts_with(stem) && tcl({"winfo", "exists", child}) == "1") {
                return child;
            }
        }
        return {};
    }

    // Handles events until the window appears; returns its path.
    std::string wait_for_window(const std::string& stem)
    {
        std::string path;
        tk::testing::pump_until([&] { return !(path = window(stem)).empty(); });
        return path;
    }

    // Presses the title bar's close button of `path`.
    void press_close_button(const std::string& path)
    {
        // With no script argument, wm protocol returns the registered handler; the outer call then
        // runs it, which does what the title bar would do without needing a window manager.
        tcl({tcl({"wm", "protocol", path, "WM_DELETE_WINDOW"})});
        interp_->update();
    }

    DownloadOfferContext context_;
};

TEST_F(DownloadOfferTest, SkipRemembersTheUpperCasedCodeForLaterCalls)
{
    auto call = offer("FI", "Finland", SOUTH_LAT);
    const std::string dlg = wait_for_window(".dl_offer");
    EXPECT_EQ(tcl({"wm", "title", dlg}), "Download local POI data?");
    EXPECT_THAT(tcl({"wm", "geometry", dlg}), testing::StartsWith("520x300"));
    EXPECT_EQ(tcl({"wm", "resizable", dlg}), "0 0");
    EXPECT_EQ(option(dlg + ".card.line3", "-text"), "Region to download:  Finland / South");
    EXPECT_EQ(option(dlg + ".card.line1", "-foreground"), "#d03040");
    tk::testing::pump_until([&] { return tcl({"grab", "current"}) == dlg; });
    press_close_button(dlg);
    EXPECT_EQ(window(".dl_offer"), dlg) << "the close button does nothing";
    tcl({dlg + ".card.buttons.skip", "invoke"});
    EXPECT_FALSE(result_of(call));
    EXPECT_EQ(occurrences(log_text(), "[INFO] Auto-download Finland / South: user declined (session)"), 1);

    // The code comes in lower case this time; it matches the refusal stored for FI, so the call
    // returns without waiting for an answer.
    auto again = offer("fi", "Finland", SOUTH_LAT);
    EXPECT_FALSE(result_of(again));
    EXPECT_EQ(window(".dl_offer"), "");
    EXPECT_EQ(occurrences(log_text(), "Auto-download"), 1) << "no further line";
    EXPECT_TRUE(service_.http().requests("/fi-south.osm.pbf").empty());
}

TEST_F(DownloadOfferTest, OnASmallScreenTheOfferAndTheProgressShowEveryLineWholeAndTheButtons)
{
    // A 1366 x 768 screen of its own, with a fresh interpreter there.
    interp_.reset();
    // Tk connects to its display when the interpreter is created, so the screen has to exist
    // before the new interpreter, and the old one is dropped first.
    const tk::testing::DisplayedScreen screen{1366, 768, 30s};
    interp_.emplace();
    // The new interpreter starts without a reporter; without this line, errors from its event
    // handlers would not reach errors_.
    interp_->set_error_reporter([this](std::string_view message) { errors_.emplace_back(message); });
    context_.interp = &*interp_;
    context_.poster = interp_->poster();
    tcl({"wm", "geometry", ".", "1366x768+0+0"});
    interp_->update();
    // Expects every label and bar of the window's card as wide as it asks to be: none is cut.
    const auto expect_whole = [this](const std::string& window) {
        for (const std::string& widget : interp_->call_obj({"winfo", "children", window + ".card"}).elements()) {
            if (tcl({"winfo", "class", widget}) == "Frame") {
                continue;
            }
            // A label given less width than it requests has its text cut, so the requested width
            // may not exceed the actual one.
            EXPECT_LE(std::stoi(tcl({"winfo", "reqwidth", widget})), std::stoi(tcl({"winfo", "width", widget})))
                << widget << " is cut at the card's edge";
            EXPECT_EQ(tcl({"winfo", "ismapped", widget}), "1") << widget;
        }
    };

    // The reply is held back so that the progress window stays open long enough to be measured;
    // otherwise the import could end and close it first.
    serve_held_back("/fi-south.osm.pbf", testing_kit::pbf_bytes(pois_near(SOUTH_LAT, LON, 2, "Etela ")));
    auto call = offer("FI", "The United Kingdom of Great Britain and Northern Ireland", SOUTH_LAT);
    const std::string dlg = wait_for_window(".dl_offer");
    tk::testing::pump_until([&] { return tcl({"grab", "current"}) == dlg; });
    interp_->update();
    expect_whole(dlg);
    EXPECT_EQ(tk::testing::shown_buttons(*interp_, dlg), 2);
    EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, dlg), std::vector<std::string>{});

    tcl({dlg + ".card.buttons.download", "invoke"});
    const std::string progress = wait_for_window(".dl_progress");
    tk::testing::pump_until([&] { return tcl({"winfo", "ismapped", progress + ".card.bar"}) == "1"; });
    interp_->update();
    expect_whole(progress);
    release_held();
    EXPECT_TRUE(result_of(call));
    // Locals are destroyed before the fixture's members, so without this the screen would vanish
    // while the interpreter is still connected to it.
    interp_.reset();
}

TEST_F(DownloadOfferTest, DownloadImportsTheSubRegionOrTheCountryAsThePositionSays)
{
    struct Case {
        double lat;
        std::string label;
        std::string stored;
        int pois;
    };
    // Both rounds use one store. The second expects a single row, so importing the whole country
    // has to remove the South row left by the first.
    for (const Case& c : {Case{SOUTH_LAT, "Finland / South", "FI|fi-south|South", 2},
                          Case{MIDDLE_LAT, "Finland", "FI||Finland", 3}}) {
        SCOPED_TRACE(c.label);
        auto call = offer("FI", "Finland", c.lat);
        const std::string dlg = wait_for_window(".dl_offer");
        tcl({dlg + ".card.buttons.download", "invoke"});
        EXPECT_TRUE(result_of(call));
        // The call can return before the progress window is gone; waiting here keeps it from being
        // mixed up with the next round's.
        tk::testing::pump_until([&] { return window(".dl_progress").empty(); });
        EXPECT_EQ(column("SELECT country_code || '|' || region_id || '|' || region_name FROM geonames_downloads"),
                  (std::vector<std::string>{c.stored}));
        EXPECT_EQ(occurrences(log_text(), "[INFO] Auto-download " + c.label + ": " + std::to_string(c.pois) +
                                              " POIs imported"),
                  1);
    }
}

TEST_F(DownloadOfferTest, TheProgressWindowCannotBeClosedAndShowsTheImport)
{
    serve_held_back("/fi-south.osm.pbf", testing_kit::pbf_bytes(pois_near(SOUTH_LAT, LON, 2, "Etela ")));
    auto call = offer("FI", "Finland", SOUTH_LAT);
    tcl({wait_for_window(".dl_offer") + ".card.buttons.download", "invoke"});
    const std::string progress = wait_for_window(".dl_progress");
    EXPECT_EQ(tcl({"wm", "title", progress}), "Downloading local POI data");
    EXPECT_THAT(tcl({"wm", "geometry", progress}), testing::StartsWith("480x180"));
    tk::testing::pump_until([&] { return option(progress + ".card.status", "-text") == "Downloading Finland..."; });
    press_close_button(progress);
    EXPECT_EQ(window(".dl_progress"), progress);
    release_held();
    EXPECT_TRUE(result_of(call));
}

TEST_F(DownloadOfferTest, AFailedDownloadIsOfferedAgain)
{
    service_.http().on("GET", "/fi-south.osm.pbf", FakeResponse::status_only(404, "gone"));
    auto call = offer("FI", "Finland", SOUTH_LAT);
    tcl({wait_for_window(".dl_offer") + ".card.buttons.download", "invoke"});
    EXPECT_FALSE(result_of(call));
    EXPECT_THAT(log_text(), HasSubstr("[ERROR] Auto-download Finland / South failed: Download failed: "));
    tk::testing::pump_until([&] { return window(".dl_progress").empty(); });

    // A failure is not kept as a refusal: the same code opens a new offer. It has to be answered,
    // as the worker waits for it.
    auto again = offer("FI", "Finland", SOUTH_LAT);
    tcl({wait_for_window(".dl_offer") + ".card.buttons.skip", "invoke"});
    EXPECT_FALSE(result_of(again));
}

TEST_F(DownloadOfferTest, AMalformedIndexGivesFalseWithItsLogLine)
{
    const json finland = extract_feature("finland", "europe", "Finland", service_.url("/finland.osm.pbf"),
                                         polygon_geometry({square_ring(19, 59, 32, 71)}), json::array({"FI"}));
    // The coordinates are [[1, 2]]: the only ring holds bare numbers where positions such as [19,
    // 59] belong, so choosing a region fails before a window is opened.
    const json broken = extract_feature("fi-south", "finland", "South", service_.url("/fi-south.osm.pbf"),
                                        json{{"type", "Polygon"}, {"coordinates", json::array({json::array({1, 2})})}});
    service_.serve_indexes(json::array({finland, broken}), json::array({finland}));
    auto call = offer("FI", "Finland", SOUTH_LAT);
    EXPECT_FALSE(result_of(call));
    EXPECT_EQ(window(".dl_offer"), "");
    EXPECT_THAT(log_text(), HasSubstr("[ERROR] Auto-download find_best_download failed: "));
}

TEST_F(DownloadOfferTest, AnUnopenableStoreReleasesTheWorker)
{
    // While the offer is open the store becomes a folder: the download thread cannot open it.
    auto call = offer("FI", "Finland", SOUTH_LAT);
    const std::string dlg = wait_for_window(".dl_offer");
    // SQLite keeps its log and shared memory in files beside the database; all three go, so that a
    // folder can take the database's name. This has to wait until the offer is open, because
    // choosing the region needs the store as well, as the second call shows.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(ortelo::geocache_db_path().string() + suffix);
    }
    std::filesystem::create_directories(ortelo::geocache_db_path());
    tcl({dlg + ".card.buttons.download", "invoke"});
    EXPECT_FALSE(result_of(call));
    EXPECT_THAT(log_text(), HasSubstr("[ERROR] Auto-download Finland exception: "));
    tk::testing::pump_until([&] { return window(".dl_progress").empty(); });

    // From the start: the choice fails.
    auto again = offer("FI", "Finland", SOUTH_LAT);
    EXPECT_FALSE(result_of(again));
    EXPECT_THAT(log_text(), HasSubstr("[ERROR] Auto-download find_best_download failed: "));
}

TEST_F(DownloadOfferTest, TheOfferTakesTheGrabFromAnOpenDialogAndGivesItBack)
{
    // Settings may be open during a run: its grab goes to the offer and comes back after it.
    tk::ModalWindow settings(*interp_, ".settings_open", ".", "Settings");
    settings.show();
    // Settings must hold the grab before the offer starts, or there would be nothing to take over
    // and give back.
    tk::testing::pump_until([&] { return tcl({"grab", "current"}) == ".settings_open"; });
    auto call = offer("FI", "Finland", SOUTH_LAT);
    const std::string dlg = wait_for_window(".dl_offer");
    tk::testing::pump_until([&] { return tcl({"grab", "current"}) == dlg; });
    tcl({dlg + ".card.buttons.skip", "invoke"});
    EXPECT_FALSE(result_of(call));
    tk::testing::pump_until([&] { return tcl({"grab", "current"}) == ".settings_open"; });
}

TEST_F(DownloadOfferTest, AMainWindowThatWentReleasesTheWorker)
{
    // The offer window destroyed with its parent, without an answer: false, not remembered.
    auto call = offer("FI", "Finland", SOUTH_LAT);
    // Destroying the window does not go through its close handler, so the waiting call has to be
    // released by the loss of the window itself.
    tcl({"destroy", wait_for_window(".dl_offer")});
    EXPECT_FALSE(result_of(call));
    EXPECT_EQ(occurrences(log_text(), "user declined"), 0);

    // The main window already gone: no window at all.
    context_.window_alive.end();
    auto late = offer("FI", "Finland", SOUTH_LAT);
    EXPECT_FALSE(result_of(late));
    interp_->update();
    EXPECT_EQ(window(".dl_offer"), "");
    // Neither ending is a refusal, so FI may be offered again later.
    EXPECT_FALSE(context_.declined->contains("FI"));
}

} // namespace
} // namespace poi_tab_test

namespace poi_tab_test {
namespace {

// One batch run against fakes: Nominatim answers Finland, the only Overpass endpoint is dead,
// and the extract service has Finland; the POI chooser records what it is offered.
TEST_F(DownloadOfferTest, ARunWithOverpassDownOffersDownloadsAndListsTheNewPois)
{
    testing_kit::FakeHttpService nominatim;
    testing_kit::FakeHttpService overpass;
    nominatim.on("GET", "/reverse",
                 FakeResponse::text(json{{"address",
                                          {{"city", "Helsinki"}, {"state", "Uusimaa"}, {"country", "Finland"},
                                           {"country_code", "fi"}}}}
                                        .dump()));
    const std::string endpoint = overpass.base_url() + "/api/interpreter";
    ortelo::OverpassPool pool(ortelo::OverpassEndpoints{{endpoint}, {}}, ortelo::OverpassTiming{{}, {}, 60s, 60s});
    // Marking the endpoint dead in advance leaves the pool without a usable service, which is what
    // leads the run to the download offer.
    pool.set_state(endpoint, ortelo::EndpointState::dead());
    testing_kit::TempFolder photos;
    testing_kit::PhotoSpec spec;
    // One degree of latitude is about 111.2 km, so 0.00005 degrees is about 5.6 m; that rounds to
    // the 6m in the POI list below.
    spec.gps = testing_kit::GpsPosition{SOUTH_LAT + 0.00005, LON};
    testing_kit::make_photo(photos.path(), "helsinki.jpg", spec);

    ortelo::RunOptions options;
    options.folder = photos.path();
    // The run uses the same database file that the download writes, so the imported POIs are
    // available to the photo in progress.
    options.cache_db_path = ortelo::geocache_db_path();
    options.poi_sweep = true;
    ortelo::RunEnvironment environment;
    environment.nominatim_url = nominatim.base_url();
    environment.overpass_pool = &pool;
    // The clock stands still and the sleep returns at once, so pauses between geocoder requests
    // cost no real time.
    environment.geocoder_timing = ortelo::GeocoderTiming{[] { return 1'800'000'000.0; },
                                                          [](std::chrono::milliseconds) {}, 60s};
    pipeline_test::LogLines lines;
    std::vector<ortelo::PoiCandidate> offered;
    std::atomic<bool> finished{false};
    ortelo::RunCallbacks callbacks;
    callbacks.log = [&](const std::string& level, const std::string& message) { lines.add(level, message); };
    callbacks.progress = [](int, int) {};
    callbacks.done = [](const ortelo::RunStats&) {};
    callbacks.poi_chooser = [&](const ortelo::PoiChooserRequest& request) {
        // Written during the run and read only after join(), so it needs no lock.
        offered = request.poi_list;
        return std::optional<std::string>(ortelo::POI_SKIP);
    };
    callbacks.auto_download = ortelo::settings::make_auto_download(context_);
    // The run needs its own thread, as the offer blocks it until this thread has handled the
    // button press.
    std::thread worker([&] {
        ortelo::process_images(options, callbacks, ortelo::RunControl::fresh(), environment);
        finished = true;
    });
    tcl({wait_for_window(".dl_offer") + ".card.buttons.download", "invoke"});
    // Joining straight away would stop event handling and leave the run waiting for its windows.
    tk::testing::pump_until([&] { return finished.load(); });
    worker.join();

    EXPECT_TRUE(lines.has("warn", "  Overpass APIs unavailable \u2014 downloading Finland local POI data..."));
    EXPECT_EQ(offered, (std::vector<ortelo::PoiCandidate>{{"Etela 1", "OSM (6m)"}, {"Etela 2", "OSM (6m)"}}));
    EXPECT_EQ(column("SELECT region_id FROM geonames_downloads"), (std::vector<std::string>{"fi-south"}));
    EXPECT_THAT(log_text(), HasSubstr("[INFO] Auto-download Finland / South: 2 POIs imported"));
}

} // namespace
} // namespace poi_tab_test
