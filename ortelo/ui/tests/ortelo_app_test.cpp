/*
 * Exercises the main window of the Ortelo app on a real Tcl/Tk interpreter: a test builds the app
 * through the fixture, clicks or sets something, then reads widgets back with Tcl commands and
 * compares them with the app's own variables. Settings windows and message boxes are replaced by
 * counters and scripted dialogs, so a test can see what would have opened. Delayed work such as
 * the first-start dialog, the endpoint probe and the outdated-data prompt happens only while the
 * event loop runs, which is why tests pump it before checking. Stored configuration, download
 * records, dialog answers and hooks have to be in place before build(), and restart() comes before
 * a second build in the same test.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/ui/exiftool_version.hpp"
#include "ortelo/ui/main_window_launch.hpp"
#include "ortelo/ui/ortelo_app.hpp"
#include "ortelo/ui/tests/ortelo_app_fixture.hpp"
#include "testing/damaged_database.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/scripted_dialogs.hpp"
#include "tk/testing/window_capture.hpp"

namespace {

using namespace std::chrono_literals;
using ortelo::ui::OrteloApp;
using ortelo_ui_test::OrteloAppTest;


TEST_F(OrteloAppTest, BuildsTheWindowWithItsOptionsAtTheirDefaults)
{
    // With the second argument false, build() returns before the event loop has run. Both the
    // empty log here and the unmapped buttons further down depend on that.
    auto& app = build(true, false);  // before the start-up probe can add its lines
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(tcl({"wm", "title", "."}), "Ortelo");
    EXPECT_EQ(tcl({"wm", "minsize", "."}), "600 500");
    EXPECT_EQ(tcl({"wm", "resizable", "."}), "1 1");

    // One row per check button. The flag `on` is the expected default of the variable and also the
    // expected selected state of the widget, so the two cannot drift apart unnoticed.
    struct Option {
        tk::Variable* var;
        std::string widget;
        std::string text;
        bool on;
    };
    const Option options[] = {
        {&app.subfolder_var, app.subfolder_check, "Include subfolders", true},
        {&app.overwrite_var, app.overwrite_check, "Overwrite existing fields", false},
        {&app.tag_location_var, app.tag_location_check, "Tag country, city and subregion", true},
        {&app.poi_sweep_var, app._poi_label, "Tag Point of Interest (slow, interactive)", false},
        {&app.ai_analyze_var, app.ai_check, "Use AI for keywords and description (~1¢/5 images, ~60s/image)", false},
        {&app.quick_poi_var, app.quick_poi_check, "Quick POI only", false},
        {&app.continue_on_fail_var, app.continue_check, "Continue on API fail", true},
    };
    for (const auto& o : options) {
        EXPECT_EQ(o.var->boolean(), o.on) << o.text;
        EXPECT_EQ(tcl({o.widget, "cget", "-text"}), o.text);
        // Comparing the variable's name proves the button is tied to this very variable. Several
        // options share the same default, so a button wired to its neighbour's variable could pass
        // the checks on value and state alone.
        EXPECT_EQ(tcl({o.widget, "cget", "-variable"}), o.var->name()) << o.text;
        EXPECT_EQ(tcl({o.widget, "instate", "selected"}), o.on ? "1" : "0") << o.text;
    }
    EXPECT_EQ(app.folder_var.str(), "");
    EXPECT_EQ(app.status_var.str(), "Ready");
    EXPECT_EQ(tcl({app.status_label, "cget", "-text"}), "Ready");
    EXPECT_EQ(app.progress_var.number(), 0.0);

    // Start and Show Photos are shown, Show Photos disabled until the photo browser exists;
    // Pause and Quit are not shown before a run.
    EXPECT_EQ(tcl({app.start_btn, "cget", "-text"}), "Start Processing");
    EXPECT_EQ(tcl({app.browse_photos_btn, "cget", "-text"}), "Show Photos");
    EXPECT_EQ(tcl({app.browse_btn, "cget", "-text"}), "Browse");
    for (const auto& button : {app.start_btn, app.browse_photos_btn, app.browse_btn}) {
        EXPECT_EQ(tcl({"winfo", "ismapped", button}), "0") << "not before the loop runs";
    }
    EXPECT_EQ(tcl({app.start_btn, "cget", "-state"}), "normal");
    EXPECT_EQ(tcl({app.browse_btn, "cget", "-state"}), "normal");
    EXPECT_EQ(tcl({app.browse_photos_btn, "cget", "-state"}), "disabled");
    // update() handles the pending layout and map events. The same ismapped query that gave 0
    // above gives 1 for shown buttons from here on, and a 0 now means the widget really is hidden.
    interp_->update();
    for (const auto& button : {app.start_btn, app.browse_photos_btn}) {
        EXPECT_EQ(tcl({"winfo", "ismapped", button}), "1") << button;
    }
    for (const auto& button : {app.pause_btn, app.quit_btn}) {
        EXPECT_EQ(tcl({"winfo", "ismapped", button}), "0") << button;
    }

    // The log is read-only; the filmstrip is hidden.
    EXPECT_EQ(tcl({app.log_text, "cget", "-state"}), "disabled");
    EXPECT_EQ(tcl({"winfo", "ismapped", app._filmstrip_canvas}), "0");
}

TEST_F(OrteloAppTest, TypedTextIsShownLiterally)
{
    auto& app = build();
    // The text holds a command substitution, a variable, an unbalanced brace and a trailing
    // backslash. If the value were pasted into a Tcl script instead of passed as one object, Tcl
    // would evaluate parts of it or report a syntax error, and the entry would not return the same
    // string.
    const std::string hostile = "[exec rm -rf ~] $HOME {unbalanced \\";
    app.folder_var.set(tk::Obj(hostile));
    EXPECT_EQ(tcl({app.folder_entry, "get"}), hostile);
}

TEST_F(OrteloAppTest, MenusHoldEveryEntryAndExitEndsTheLoopWithoutDestroyingTheWindow)
{
    // Settings are stored first so that this is a later start. A first start opens Settings by
    // itself, which would blur the count checked after the menu entry is invoked.
    store_settings();
    auto& app = build();
    EXPECT_EQ(tcl({".", "cget", "-menu"}), OrteloApp::MENU_BAR);
    // A null label marks a separator. Separators have no label, state or accelerator to query, so
    // the loop checks only their type.
    struct Entry {
        const char* menu;
        int index;
        const char* type;
        const char* label;
        const char* state;
    };
    const Entry entries[] = {
        {OrteloApp::FILE_MENU, 0, "command", "Settings...", "normal"},
        {OrteloApp::FILE_MENU, 1, "command", "Custom Locations...", "disabled"},
        {OrteloApp::FILE_MENU, 2, "separator", nullptr, nullptr},
        {OrteloApp::FILE_MENU, 3, "command", "Exit", "normal"},
        {OrteloApp::TOOLS_MENU, 0, "command", "Vistaro", "disabled"},
        {OrteloApp::TOOLS_MENU, 1, "command", "Tagmend", "disabled"},
        {OrteloApp::HELP_MENU, 0, "command", "User Manual", "disabled"},
        {OrteloApp::HELP_MENU, 1, "separator", nullptr, nullptr},
        {OrteloApp::HELP_MENU, 2, "command", "About...", "disabled"},
        {OrteloApp::HELP_MENU, 3, "command", "Explain...", "disabled"},
        {OrteloApp::HELP_MENU, 4, "command", "Statistics...", "disabled"},
        {OrteloApp::HELP_MENU, 5, "separator", nullptr, nullptr},
        {OrteloApp::HELP_MENU, 6, "command", "Donate", "disabled"},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(tcl({e.menu, "type", e.index}), e.type) << e.menu << " " << e.index;
        if (e.label != nullptr) {
            EXPECT_EQ(tcl({e.menu, "entrycget", e.index, "-label"}), e.label);
            EXPECT_EQ(tcl({e.menu, "entrycget", e.index, "-state"}), e.state) << e.label;
            EXPECT_EQ(tcl({e.menu, "entrycget", e.index, "-accelerator"}), "") << e.label;
        }
    }
    for (const char* menu : {OrteloApp::FILE_MENU, OrteloApp::TOOLS_MENU, OrteloApp::HELP_MENU}) {
        EXPECT_EQ(tcl({menu, "cget", "-tearoff"}), "0");
        // "index end" gives the index of the last entry, so 3 means four entries in the File menu.
        // This catches an extra entry that the table does not list. The names are compared as
        // std::string because comparing two const char* would compare addresses.
        EXPECT_EQ(tcl({menu, "index", "end"}), menu == std::string(OrteloApp::FILE_MENU)    ? "3"
                                               : menu == std::string(OrteloApp::TOOLS_MENU) ? "1"
                                                                                             : "6");
    }
    EXPECT_EQ(tcl({OrteloApp::MENU_BAR, "index", "end"}), "2");
    EXPECT_EQ(tcl({OrteloApp::MENU_BAR, "entrycget", 0, "-label"}), "File");
    EXPECT_EQ(tcl({OrteloApp::MENU_BAR, "entrycget", 1, "-label"}), "Tools");
    EXPECT_EQ(tcl({OrteloApp::MENU_BAR, "entrycget", 2, "-label"}), "Help");

    tcl({OrteloApp::FILE_MENU, "invoke", 0});
    EXPECT_EQ(settings_shown_, 1) << "File > Settings... opens the settings";

    // run() blocks, so Exit has to be invoked from a timer that fires inside the loop. The window
    // must still exist afterwards: Exit only leaves the loop, and destroying the widgets is left
    // to whoever owns the app.
    interp_->after(50ms, [this] { tcl({OrteloApp::FILE_MENU, "invoke", 3}); });
    interp_->run();  // returns only through Exit
    EXPECT_TRUE(interp_->exists("."));
    EXPECT_TRUE(interp_->exists(app.start_btn));
}

TEST_F(OrteloAppTest, PoiModeTogglesKeepTheTwoBoxesConsistent)
{
    auto& app = build();
    const std::string slow = "Tag Point of Interest (slow, interactive)";
    const std::string fast = "Tag Point of Interest (fast, automatic)";
    struct Step {
        std::string clicked;
        bool poi;
        bool quick;
        std::string label;
    };
    // The steps run in order on one window, so each row starts from the state the row before left
    // behind; reordering them changes the expected values. In every row Quick POI is on only
    // together with the POI box, and the label says fast exactly when Quick POI is on.
    const Step steps[] = {
        {app.quick_poi_check, true, true, fast},   // Quick POI ticks the POI box too
        {app._poi_label, false, false, slow},      // clearing the POI box clears Quick POI
        {app._poi_label, true, false, slow},       // POI box alone: interactive
        {app.quick_poi_check, true, true, fast},   // then quick
        {app.quick_poi_check, true, false, slow},  // clearing Quick POI keeps the POI box
    };
    for (const auto& s : steps) {
        click(s.clicked);
        EXPECT_EQ(app.poi_sweep_var.boolean(), s.poi) << "after clicking " << s.clicked;
        EXPECT_EQ(app.quick_poi_var.boolean(), s.quick) << "after clicking " << s.clicked;
        EXPECT_EQ(tcl({app._poi_label, "cget", "-text"}), s.label) << "after clicking " << s.clicked;
    }
    // Setting the variables from code runs neither command.
    app.quick_poi_var.set(tk::Obj::boolean(true));
    // Quick POI is now true while the label still reads slow, as the last click left it. The label
    // follows clicks on the boxes, not changes of the variable.
    EXPECT_EQ(tcl({app._poi_label, "cget", "-text"}), slow);
}

TEST_F(OrteloAppTest, OptionColumnsStayOfEqualWidthInANarrowWindow)
{
    build();
    // 600x500 is the minimum size of the window, so this is the tightest layout a user can reach.
    // The update() that follows applies the new geometry; without it the grid would still report
    // its old cells.
    tcl({"wm", "geometry", ".", "600x500"});
    interp_->update();
    // Returns the width of one cell of a grid ("grid bbox" gives x y width height).
    const auto cell_width = [this](const char* grid, int column) {
        // The reply is a Tcl list, so for "0 0 280 24" element 2 is the width, 280.
        return std::stoi(tk::Obj(tcl({"grid", "bbox", grid, column, 0})).elements().at(2));
    };
    for (const char* grid : {".main.folder.grid", ".main.options.grid"}) {
        // The lower bound comes first because two collapsed columns of width 0 would also be
        // equal.
        EXPECT_GT(cell_width(grid, 0), 200) << grid;
        EXPECT_EQ(cell_width(grid, 0), cell_width(grid, 1)) << grid;
    }
}

TEST_F(OrteloAppTest, FirstStartWritesDefaultsAndOpensSettingsOnce)
{
    const auto config = ortelo::app_paths().CONFIG_FILE;
    // The test has meaning only without a settings file, so a leftover one stops it here instead
    // of failing later in a confusing way.
    ASSERT_FALSE(std::filesystem::exists(config));
    auto& app = build(true, false);
    EXPECT_TRUE(app.first_start());
    ASSERT_TRUE(std::filesystem::exists(config)) << "defaults are written before the loop runs";
    EXPECT_FALSE(ortelo::load_config()["settings"].empty());
    EXPECT_EQ(settings_shown_, 0) << "the dialog waits for the loop";
    // The dialog is opened by a delayed callback. Pumping for 600 ms gives it time to fire, and
    // the count of exactly 1 also shows that it does not fire again within that time.
    pump_past(600ms);
    EXPECT_EQ(settings_shown_, 1);
}

TEST_F(OrteloAppTest, AnUnreadableSettingsFileIsKeptAsideAndTheWindowSaysWhereBeforeSettingsOpen)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The last case gives its length because the bytes begin with a zero, where a string built
    // from the bare pointer would end at once and be empty. The 12 covers the eleven written bytes
    // plus the closing zero of the literal.
    const Case cases[] = {
        {"not JSON", "{\"settings\": {\"cluster_radius_m\": 42"},
        {"not an object", "[1, 2, 3]"},
        {"not text", std::string("\x00\xff\xfe garbage", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto config = ortelo::app_paths().CONFIG_FILE;
        std::filesystem::create_directories(config.parent_path());
        // Files set aside by the previous case are removed, so that the single kept file expected
        // below can only come from this case.
        for (const auto& entry : std::filesystem::directory_iterator(config.parent_path())) {
            if (entry.path().filename().string().starts_with("config.json.unreadable-")) {
                std::filesystem::remove(entry.path());
            }
        }
        testing_kit::write_file(config, c.bytes);
        restart();
        dialogs_ = {};
        settings_shown_ = 0;
        std::size_t boxes_before_settings = 0;
        // The replaced hook notes how many message boxes had been shown at the moment Settings
        // opened. A value of 0 would mean Settings came first, 1 that the warning did; the final
        // counts alone could not tell the two orders apart. The hook has to be set before build(),
        // which hands the services to the app.
        add_hooks_ = [&](ortelo::ui::OrteloAppServices& services) {
            services.show_settings = [&] {
                boxes_before_settings = dialogs_.shown().size();
                ++settings_shown_;
            };
        };
        auto& app = build();
        EXPECT_TRUE(app.first_start());
        pump_past(600ms);

        // The end of the file name is chosen when the file is set aside, so the test finds it by
        // its prefix and then uses the full path to compose the expected message.
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(config.parent_path())) {
            if (entry.path().filename().string().starts_with("config.json.unreadable-")) {
                kept.push_back(entry.path());
            }
        }
        ASSERT_EQ(kept.size(), 1U);
        // The comparison is byte for byte, since the user may want to repair the file by hand. It
        // must be the original content and not a rewritten or shortened copy.
        EXPECT_EQ(testing_kit::read_file(kept[0]), c.bytes);
        EXPECT_FALSE(ortelo::load_config()["settings"].empty()) << "the defaults are stored in a new file";

        ASSERT_EQ(dialogs_.shown().size(), 1U);
        const auto& box = dialogs_.shown().front();
        EXPECT_EQ(box.kind, "warning");
        EXPECT_EQ(box.title, "Settings could not be read");
        EXPECT_EQ(box.message, "Your settings file could not be read:\n" + config.string() + "\n\nIt was kept as:\n" +
                                   kept[0].string() + "\n\nOrtelo uses the default settings.");
        EXPECT_EQ(settings_shown_, 1);
        EXPECT_EQ(boxes_before_settings, 1U) << "Settings opened before the user was told";
        EXPECT_NE(log_text().find(box.message), std::string::npos) << log_text();
    }
    // The hook refers to a counter that lives inside the loop body, so it must not reach any later
    // build.
    add_hooks_ = {};
}

TEST_F(OrteloAppTest, ADamagedListOfDamagedPhotosIsSetAsideAndTheLogSaysWhere)
{
    const auto list = ortelo::app_paths().CORRUPT_DB;
    const std::string bytes = testing_kit::write_damaged_database(list, testing_kit::Damage::malformed);
    // The window is built before the writer starts, so it is there to receive the message.
    // Flagging a photo then makes the registry use the damaged list, which is what brings the
    // damage to light.
    build();
    ortelo::start_corrupt_writer();
    ortelo::_flag_corrupt("/photos/broken.jpg");
    ASSERT_TRUE(ortelo::corrupt_registry().wait_until_idle(60s));
    // An idle registry does not mean the line is on screen yet. The text shows up in the log
    // widget only as the event loop runs, so the test pumps until it appears.
    pump_until([&] { return log_text().find(" was damaged ") != std::string::npos; });
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(list.parent_path())) {
        if (entry.path().filename().string().starts_with("corrupt_images.db.damaged-")) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1U);
    // The helper returned the bytes it wrote, so this shows that the damaged list was moved aside
    // unchanged.
    EXPECT_EQ(testing_kit::read_file(kept[0]), bytes);
    EXPECT_NE(log_text().find("The list of damaged photos \"" + list.string() +
                              "\" was damaged and could not be used. It was kept as \"" + kept[0].string() +
                              "\", and a new one was made. Photos found damaged before are no longer listed."),
              std::string::npos)
        << log_text();
}

TEST_F(OrteloAppTest, LaterStartsNeitherWriteSettingsNorOpenTheDialog)
{
    struct Case {
        const char* what;
        const char* config;
        bool first;
    };
    // What decides a first start is whether any setting is stored, not whether the file exists: an
    // empty settings object still counts as first and gets the defaults.
    const Case cases[] = {
        {"empty settings object", R"({"settings": {}})", true},
        {"stored settings", R"({"settings": {"cluster_radius_m": 42}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto config = ortelo::app_paths().CONFIG_FILE;
        std::filesystem::create_directories(config.parent_path());
        { std::ofstream(config) << c.config; }
        settings_shown_ = 0;
        restart();
        auto& app = build();
        EXPECT_EQ(app.first_start(), c.first);
        const auto stored = ortelo::load_config()["settings"];
        if (c.first) {
            EXPECT_FALSE(stored.empty());
        } else {
            // The file held one setting, cluster_radius_m. Had the defaults been merged in on a
            // later start, there would be more than one.
            EXPECT_EQ(stored.size(), 1U) << "nothing was written: " << stored.dump();
        }
        pump_past(600ms);
        EXPECT_EQ(settings_shown_, c.first ? 1 : 0);
    }
}

TEST_F(OrteloAppTest, ExiftoolFoundFillsThePathAndAbsentShowsTheBox)
{
    {
        // This block ends the life of the app reference before restart(), and the second build
        // below gets a reference of its own.
        auto& app = build(true);
        EXPECT_TRUE(dialogs_.shown().empty());
        EXPECT_EQ(app.exiftool_var.str(), ortelo::_get_exiftool());
        EXPECT_TRUE(std::filesystem::path(app.exiftool_var.str()).is_absolute());
        // The path that was found is stored in the configuration as well as shown, and both must
        // name the same program.
        EXPECT_EQ(ortelo::load_config()["exiftool_path"], app.exiftool_var.str());
        EXPECT_EQ(app._get_exiftool_version(), "12.57");
    }
    restart();
    auto& app = build(false);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "info");
    EXPECT_EQ(dialogs_.shown()[0].title, "exiftool not found");
    EXPECT_EQ(dialogs_.shown()[0].message, "exiftool was not detected automatically.\n\n"
                                           "Use the Browse button to locate exiftool.\n"
                                           "Download from: https://exiftool.org/\n"
                                           "Or install the Debian package libimage-exiftool-perl "
                                           "(sudo apt-get install libimage-exiftool-perl).");
    EXPECT_EQ(app.exiftool_var.str(), "");
}

TEST(ExiftoolVersion, TrimmedOutputOrUnknown)
{
    testing_kit::TempFolder folder;
    const auto script = [&folder](const std::string& name, const std::string& body) {
        // The temporary stream is closed at the end of its statement, so the script is complete
        // before it is run. Linux refuses to execute a file that is still open for writing. The
        // execute permission is added afterwards, as a new file does not have it.
        const auto path = folder.path() / name;
        { std::ofstream(path) << "#!/bin/sh\n" << body << "\n"; }
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    };
    // The doubled backslashes leave \r\n for the shell's printf to turn into a carriage return and
    // line feed, so both the leading space and a Windows line ending must be trimmed. In the next
    // case the output is a good version but the exit status is 1, and the status wins. The third
    // sleeps 5 s against a limit of 200 ms.
    EXPECT_EQ(ortelo::ui::exiftool_version(script("ok", "printf ' 12.57\\r\\n'")), "12.57");
    EXPECT_EQ(ortelo::ui::exiftool_version(script("fails", "echo 12.57; exit 1")), "unknown");
    EXPECT_EQ(ortelo::ui::exiftool_version(script("hangs", "sleep 5"), 200ms), "unknown");
    EXPECT_EQ(ortelo::ui::exiftool_version((folder.path() / "missing").string()), "unknown");
}

TEST_F(OrteloAppTest, StartupProbePaintsEachEndpointAndLogsItsLines)
{
    testing_kit::FakeHttpService alive;
    alive.on("GET", "/api/interpreter", testing_kit::FakeResponse::text("{}"));
    testing_kit::FakeHttpService refusing;
    refusing.on("GET", "/api/interpreter", testing_kit::FakeResponse::status_only(503));
    testing_kit::FakeHttpService bad_request;
    bad_request.on("GET", "/api/interpreter", testing_kit::FakeResponse::status_only(400));
    ortelo::OverpassEndpoints endpoints;
    const std::string ok_url = alive.base_url() + "/api/interpreter";
    const std::string down_url = refusing.base_url() + "/api/interpreter";
    const std::string bad_url = bad_request.base_url() + "/api/interpreter";
    endpoints.global = {ok_url, down_url};
    endpoints.restricted = {{bad_url, {"CH"}}};
    make_pool(endpoints);
    build(true, false);

    for (const auto& url : {ok_url, down_url, bad_url}) {
        EXPECT_EQ(dot(url).first, "●") << "untested before the probe";
    }
    // The restricted endpoint is probed last, as the expected log below shows, so once its dot has
    // changed the other two results are in as well.
    pump_until([&] { return dot(bad_url).first != "●"; });
    EXPECT_EQ(dot(ok_url).first, "✓");
    EXPECT_EQ(dot(down_url).first, "✗");
    EXPECT_EQ(dot(bad_url).first, "✓") << "400 counts as alive";
    EXPECT_EQ(dot("nominatim").first, "●");

    const auto host = [](const testing_kit::FakeHttpService& s) { return "127.0.0.1:" + std::to_string(s.port()); };
    // The ports are known only at run time, so the expected text is composed from them. Comparing
    // the whole log also fixes the order: each endpoint is reported before the next one is tested,
    // global ones before restricted ones.
    EXPECT_EQ(log_text(), "Testing " + host(alive) + "...\n  " + host(alive) + ": OK\nTesting " + host(refusing) +
                              "...\n  " + host(refusing) + ": unavailable (HTTP 503)\nTesting " + host(bad_request) +
                              "...\n  " + host(bad_request) + ": OK\n");
}

TEST_F(OrteloAppTest, RepaintShowsCooldownsAndTheNominatimState)
{
    auto& app = build();
    // The start-up probe has to be over first, otherwise a late result could overwrite the states
    // set by hand below.
    wait_for_probe();
    const std::string url = pool_->endpoints().all().front();
    pool_->set_state(url, ortelo::EndpointState::cooling_until(pool_->now() + 600));
    nominatim_ = true;
    app._update_api_status();
    EXPECT_EQ(dot(url).first, "⏳");
    EXPECT_EQ(dot("nominatim").first, "✓");
    // The end of the cooldown now lies one second in the past. The dot goes back to the check mark
    // because the repaint compares the end time with the clock, while the stored state stays
    // CoolingDown.
    pool_->set_state(url, ortelo::EndpointState::cooling_until(pool_->now() - 1));
    nominatim_ = false;
    app._update_api_status();
    EXPECT_EQ(dot(url).first, "✓");
    EXPECT_EQ(dot("nominatim").first, "✗");
    EXPECT_EQ(pool_->state_of(url)->kind, ortelo::EndpointState::Kind::CoolingDown) << "repaint changes no state";

    // The status bar names the restricted endpoint with its sorted countries.
    EXPECT_EQ(tcl({".statusbar.item1.name", "cget", "-text"}), "127.0.0.2:9 (GB/IE)");
    EXPECT_EQ(tcl({".statusbar.item2.name", "cget", "-text"}), "nominatim");
}

TEST_F(OrteloAppTest, RefreshChainRunsWhileTheWorkerLives)
{
    auto& app = build();
    wait_for_probe();
    const std::string url = pool_->endpoints().all().front();
    pool_->set_state(url, ortelo::EndpointState::healthy());
    // The event is shared between the test and the worker, which holds its own copy of the
    // pointer. It therefore lives as long as the thread may wait on it, even if the test body
    // leaves early.
    auto release = std::make_shared<platform::Event>();
    app.worker_thread.emplace("Test worker", [release] { release->wait(); });
    app._schedule_api_status_refresh();
    EXPECT_EQ(dot(url).first, "✓") << "the first repaint comes at once";
    pool_->set_state(url, ortelo::EndpointState::dead());
    pump_until([&] { return dot(url).first == "✗"; });  // the next tick repaints
    release->set();
    pump_until([&] { return !app.worker_thread->is_alive(); });
    // The state is changed only after the worker has ended, so a single further repaint within the
    // next 2.5 s would turn the dot into a check mark and give the chain away.
    pool_->set_state(url, ortelo::EndpointState::healthy());
    pump_past(2500ms);
    EXPECT_EQ(dot(url).first, "✗") << "the chain ended with the worker";
}

// Stores `count` downloads `age_days` old, named after the alphabet.
void store_downloads(int count, int age_days)
{
    ortelo::GeoCache cache(ortelo::app_paths().user_data_dir / "geocache.db");
    // The extra hour puts the time just past a whole number of days. With age_days 365 the
    // download is 365 days and one hour old, which still counts as 365 full days and not as 366.
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * age_days) - std::chrono::hours(1);
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    for (int i = 0; i < count; ++i) {
        ortelo::DownloadRecord record;
        // Index 0 gives the code "AX" and the name "Land A", index 6 gives "GX" and "Land G". A
        // count above 26 would run past the letters. No places are stored with the record, since
        // the prompt needs only its name and date.
        record.country_code = std::string(1, static_cast<char>('A' + i)) + "X";
        record.country_name = std::string("Land ") + static_cast<char>('A' + i);
        record.downloaded_at = text;
        cache.replace_offline_pois(record, {});
    }
}

TEST_F(OrteloAppTest, OutdatedDataPromptListsFiveAndOpensSettingsOnYes)
{
    // Seven outdated countries are stored but the message names five, so Land F and Land G must be
    // missing from it.
    store_downloads(7, 400);
    dialogs_.answer_yes_no(true);
    build();
    // The wait has to cover both the Settings dialog of a first start and the prompt.
    pump_past(1300ms);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "yes_no");
    EXPECT_EQ(dialogs_.shown()[0].title, "Outdated POI Data");
    EXPECT_EQ(dialogs_.shown()[0].message,
              "The following offline POI data is over 1 year old:\n\n"
              "Land A (400d), Land B (400d), Land C (400d), Land D (400d), Land E (400d)\n\n"
              "Would you like to open Settings to update it?");
    // A first start opens the settings too; Yes opens them once more.
    EXPECT_EQ(settings_shown_, 2);
}

TEST_F(OrteloAppTest, OutdatedDataPromptStaysQuietForFreshDataAndAfterNo)
{
    store_downloads(1, 365);
    build();
    pump_past(1300ms);
    EXPECT_TRUE(dialogs_.shown().empty()) << "365 days is not older than a year";
    EXPECT_EQ(settings_shown_, 1);

    restart();
    // One day more than in the first half crosses the limit: 365 days stay quiet, 366 bring up the
    // prompt. No answer is scripted this time, and the dialog then counts as answered with No.
    store_downloads(1, 366);
    settings_shown_ = 0;
    build();  // a later start: settings are stored now
    pump_past(1300ms);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(settings_shown_, 0) << "No opens nothing";
}

TEST_F(OrteloAppTest, WindowRendersAtItsSize)
{
    auto& app = build();
    app._log("success", "Done ✓");
    const int w = 780;
    const int h = 620;
    // Top right: clear of the other window tests, which open at the top left, in the bottom
    // corners and in the centre.
    const int x = std::stoi(tcl({"winfo", "screenwidth", "."})) - w - 10;
    const int y = 10;
    // The window covers 780 x 620 = 483600 pixels, so the limit of 20000 below is about 4 percent
    // of it. Such low bounds leave room for other fonts and themes, yet still fail when a whole
    // area is not painted.
    const auto shot = tk::testing::capture_main_window_at(*interp_, w, h, x, y, 100ms);
    EXPECT_EQ(shot.width, w);
    EXPECT_EQ(shot.height, h);
    EXPECT_GT(shot.colour_count(), 40U) << "the window looks blank";
    EXPECT_GT(shot.count(0xf4f5f7), 20000U) << "the window background is missing";
    EXPECT_GT(shot.count(0x5b52d4), 1000U) << "the accent title and buttons are missing";
    EXPECT_GT(shot.count(0xfafbfc), 20000U) << "the log card is missing";
}

} // namespace

namespace {

TEST_F(OrteloAppTest, CommandLinePresetsSetTheVariablesWithoutRunningTheirHandlers)
{
    struct Case {
        const char* mode;
        ortelo::LaunchKind kind;
        bool location;
        bool poi;
        bool ai;
        bool folder_set;
    };
    // The last case carries the same target as the others but expects an empty folder, which shows
    // that the kind of launch decides whether presets apply, not the presence of a path.
    const Case cases[] = {
        {"geocode", ortelo::LaunchKind::preset_main_window, true, true, false, true},
        {"ai", ortelo::LaunchKind::preset_main_window, true, false, true, true},
        {"", ortelo::LaunchKind::main_window, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Every case starts from a new window, because the presets of the case before would
        // otherwise still be set.
        restart();
        auto& app = build();
        ortelo::LaunchPlan plan;
        plan.kind = c.kind;
        plan.mode = c.mode;
        // The two spellings differ on purpose: the folder field must show target_path, not the
        // text as it was typed.
        plan.target = "/photos//trip/";
        plan.target_path = "/photos/trip";
        ortelo::ui::apply_launch_presets(app, plan);
        EXPECT_EQ(app.folder_var.str(), c.folder_set ? "/photos/trip" : "");
        EXPECT_EQ(app.tag_location_var.boolean(), c.location);
        EXPECT_EQ(app.poi_sweep_var.boolean(), c.poi);
        EXPECT_EQ(app.ai_analyze_var.boolean(), c.ai);
        EXPECT_FALSE(app.quick_poi_var.boolean());
        EXPECT_EQ(tcl({app._poi_label, "cget", "-text"}), "Tag Point of Interest (slow, interactive)");
        EXPECT_EQ(tcl({app._poi_label, "instate", "selected"}), c.poi ? "1" : "0");
        EXPECT_EQ(tcl({app.folder_entry, "get"}), app.folder_var.str());
    }
}

} // namespace

namespace {

TEST_F(OrteloAppTest, ClosingTheWindowEndsTheLoop)
{
    store_settings();
    build();
    interp_->after(50ms, [this] { tcl({"destroy", "."}); });
    // Should closing fail to end the loop, a watchdog ends it so the test fails instead of hanging.
    bool watchdog_fired = false;
    const auto watchdog = interp_->after(60s, [&] {
        watchdog_fired = true;
        interp_->quit();
    });
    interp_->run();
    // The watchdog writes to a local variable, so it is cancelled before the test returns.
    interp_->cancel_after(watchdog);
    EXPECT_FALSE(watchdog_fired) << "closing the window did not end the loop";
    EXPECT_EQ(Tk_MainWindow(interp_->raw()), nullptr) << "the loop ended with the window still there";
    // The app is destroyed here, after its window is already gone, so its clean-up has to cope
    // with widgets that no longer exist.
    app_.reset();
}

TEST_F(OrteloAppTest, WithoutASettingsDialogNothingOffersSettings)
{
    store_downloads(2, 400);  // data a later start would offer to update in Settings
    // The third argument leaves out the settings hook. A first start and outdated data would each
    // lead to Settings, so both are set up here and neither may show anything.
    build(true, true, false);
    EXPECT_TRUE(app_->first_start());
    EXPECT_EQ(tcl({OrteloApp::FILE_MENU, "entrycget", 0, "-state"}), "disabled");
    pump_past(1300ms);
    // The title is read only when the check fails, because gtest evaluates the streamed message in
    // that branch alone. front() is therefore not called on an empty list.
    EXPECT_TRUE(dialogs_.shown().empty()) << dialogs_.shown().front().title;
    EXPECT_EQ(settings_shown_, 0);
}

TEST_F(OrteloAppTest, SecondaryWindowEntriesAndShowPhotosCallTheirHooks)
{
    store_settings();
    std::vector<std::string> calls;
    // A menu entry is enabled only when its hook is present, so the hooks are set before build().
    // Each one records its call, and the list at the end checks the arguments and the order
    // together.
    add_hooks_ = [&calls](ortelo::ui::OrteloAppServices& services) {
        services.show_custom_locations = [&calls] { calls.emplace_back("custom"); };
        services.launch_vistaro = [&calls](const std::string& folder, bool subfolders) {
            calls.push_back("photos " + folder + (subfolders ? " +sub" : " -sub"));
        };
        services.launch_tool = [&calls](const std::string& tool) { calls.push_back("tool " + tool); };
        services.open_manual = [&calls] { calls.emplace_back("manual"); };
        services.show_about = [&calls](const std::string& version) { calls.emplace_back("about " + version); };
        services.show_explain = [&calls] { calls.emplace_back("explain"); };
        services.show_statistics = [&calls] { calls.emplace_back("statistics"); };
        services.open_donate = [&calls] { calls.emplace_back("donate"); };
    };
    auto& app = build();
    const std::pair<const char*, int> entries[] = {
        {OrteloApp::FILE_MENU, 1}, {OrteloApp::TOOLS_MENU, 0}, {OrteloApp::TOOLS_MENU, 1},
        {OrteloApp::HELP_MENU, 0}, {OrteloApp::HELP_MENU, 2}, {OrteloApp::HELP_MENU, 3},
        {OrteloApp::HELP_MENU, 4}, {OrteloApp::HELP_MENU, 6},
    };
    for (const auto& [menu, index] : entries) {
        // Tk ignores invoke on a disabled entry, so the state is checked first; otherwise a
        // disabled entry would show up only as a missing call at the end.
        EXPECT_EQ(tcl({menu, "entrycget", index, "-state"}), "normal") << menu << " " << index;
        tcl({menu, "invoke", index});
    }
    EXPECT_EQ(tcl({app.browse_photos_btn, "cget", "-state"}), "normal");
    // The folder reaches the hook untrimmed. In the expected "photos   /photos/Ärger   -sub" each
    // gap has three spaces: two from the field and one added by the recording hook.
    app.folder_var.set(tk::Obj("  /photos/Ärger  "));
    app.subfolder_var.set(tk::Obj::boolean(false));
    tcl({app.browse_photos_btn, "invoke"});
    // About gets the version of the ExifTool in use, asked before its window is built.
    const std::string about = "about " + app._get_exiftool_version();
    EXPECT_EQ(calls, (std::vector<std::string>{"custom", "tool vistaro", "tool sync", "manual", about, "explain",
                                               "statistics", "donate", "photos   /photos/Ärger   -sub"}));
}

TEST_F(OrteloAppTest, StatusItemsAndOptionsShowTheirTooltips)
{
    {
        // The cooldown is stored before the window is built, and its 90 seconds must come back in
        // the endpoint's tooltip as "(90s)".
        const auto config = ortelo::app_paths().CONFIG_FILE;
        std::filesystem::create_directories(config.parent_path());
        std::ofstream(config) << R"({"settings": {"overpass_cooldown_sec": 90}})";
    }
    auto& app = build();
    struct Case {
        std::string widget;
        std::string text;
    };
    const Case cases[] = {
        {".statusbar.item1", "Overpass API endpoint: 127.0.0.2:9\nRestricted to: GB, IE only\n● Gray = not tested yet\n"
                             "✓ Green = online and working\n✗ Red = offline or failed at startup\n"
                             "⏳ Yellow = temporary cooldown (90s)"},
        {".statusbar.item2", "Nominatim reverse geocoding service.\nConverts GPS coordinates to addresses\n"
                             "(Country, State, City, Sublocation).\nRate limited to 1 request per second."},
        {app.start_btn, "Start batch-processing all images in the selected folder.\n"
                        "Reads GPS coordinates, reverse-geocodes locations,\n"
                        "and writes Country, State, City, Sublocation, and POI\ninto each image's metadata."},
        {app.browse_btn, "Select the image folder to process."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        // A generated Enter event stands in for the mouse pointer. The tip appears after a delay,
        // so the loop is pumped until its window exists, and the Leave event ends the hover before
        // the next widget is tried.
        tcl({"event", "generate", c.widget, "<Enter>"});
        const std::string tip = c.widget + ".tkb_tip1";  // the binding's name for the first tip
        pump_until([&] { return interp_->exists(tip); });
        EXPECT_EQ(tcl({tip + ".text", "cget", "-text"}), c.text);
        tcl({"event", "generate", c.widget, "<Leave>"});
    }
}

} // namespace
