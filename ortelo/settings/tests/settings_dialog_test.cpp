/*
 * Drives the real settings dialog through Tk events and checks what reaches the screen, the
 * in-memory settings S, config.json and the main window's ExifTool field. The base fixture gives
 * each test a temporary data folder and scripted message boxes; one derived fixture opens the
 * dialog through the main window, another adds a local chat service. A typical test opens the
 * dialog, sets its Tk variables, clicks a button and compares the stored values. S is shared by
 * the whole process, so it is reset before and after each test. Background work reports through
 * the event loop, so tests pump events until a condition holds before they look at its result.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/settings/download_offer.hpp"
#include "ortelo/settings/settings_dialog.hpp"
#include "ortelo/ui/ortelo_app.hpp"
#include "platform/event.hpp"
#include "platform/password_hash.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/screen_fit.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/scripted_dialogs.hpp"
#include "tk/testing/window_test.hpp"

namespace {

using namespace std::chrono_literals;
using ortelo::S;
using ortelo::settings::SettingsDialog;
using nlohmann::ordered_json;

// A fresh data folder, settings and Tk interpreter per test, with scripted dialogs and a text
// variable standing for the main window's ExifTool field.
class SettingsDialogTest : public tk::testing::WindowTest {
protected:
    // Runs the application start-up and resets S before the window exists, so a dialog opened
    // later reads default values. The interpreter can still be empty after the base SetUp, and the
    // text variable is created only when there is one to hold it.
    void SetUp() override
    {
        ortelo::start_up();
        S.reset_to_defaults();
        WindowTest::SetUp();
        if (interp_) {
            exiftool_var_.emplace(*interp_, tk::Obj("/usr/bin/exiftool"));
        }
    }

    // Lets the base class finish with the windows first, then resets S, so nothing a window did on
    // its way out carries over into the next test.
    void TearDown() override
    {
        WindowTest::TearDown();
        S.reset_to_defaults();
    }

    // The order matters: the dialog was given the address of the text variable, so it goes before
    // the variable, and the interpreter must still be alive while events are pumped for the
    // workers.
    void close_windows() override
    {
        // The POI Database tab's workers use the data folder: let them end first.
        if (dialog_ && dialog_->poi_tab) {
            // Pumping instead of blocking keeps the event loop running while the workers finish.
            pump_until([this] { return dialog_->poi_tab->workers_running() == 0; });
        }
        // Tests that open dialogs through the main window leave dialog_ empty; resetting an empty
        // pointer or optional does nothing.
        dialog_.reset();
        app_.reset();
        exiftool_var_.reset();
    }

    // Opens the dialog and lets it map.
    SettingsDialog& open()
    {
        // The context carries plain pointers to fixture members, so these must outlive the dialog.
        // The opener only records the folder and reports success, so no file manager starts.
        ortelo::settings::SettingsContext context;
        context.interp = &*interp_;
        context.dialogs = &dialogs_;
        context.exiftool_var = &*exiftool_var_;
        context.open_folder = [this](std::string_view folder) {
            opened_.emplace_back(folder);
            return platform::LaunchResult{true, {}};
        };
        // Any wait the chat policy asks for returns at once, so retries cost no test time, while
        // the long timeout keeps a slow machine from turning an answer into a timeout.
        context.chat_policy.sleep = [](std::chrono::milliseconds) {};
        context.chat_policy.timeout = 60s;
        // dialog_ shares ownership, so a dialog object can still be queried after its window has
        // closed. Assigning here releases the fixture's hold on the previous dialog: a reference
        // from an earlier open() must not be used after the next one.
        dialog_ = SettingsDialog::open(std::move(context));
        interp_->update();
        return *dialog_;
    }

    // Handles events until `done` holds.
    static void pump_until(const std::function<bool()>& done) { tk::testing::pump_until(done); }

    // Handles events for `delay`.
    void pump_past(std::chrono::milliseconds delay) { tk::testing::pump_past(*interp_, delay); }

    // Returns the result of a Tcl command given as words.
    std::string tcl(std::initializer_list<tk::Obj> words) { return interp_->call(words); }

    // Shows the tab that holds `widget` and clicks it with the first mouse button, as a user would.
    void click(const std::string& widget)
    {
        // Tab paths are direct children of the notebook. With nb ".d.nb" (6 characters would
        // include the next dot) and widget ".d.nb.gen.outer.save", the search starts behind that
        // dot and finds the one after "gen", which gives ".d.nb.gen". The tab must be selected and
        // laid out first, because a widget on a hidden tab cannot receive a real click.
        const std::string& nb = dialog_->nb;
        const std::string tab = widget.substr(0, widget.find('.', nb.size() + 1));
        tcl({nb, "select", tab});
        interp_->update();
        tk::testing::click(*interp_, widget);
    }

    // Returns config.json's text ("" when missing).
    static std::string config_text()
    {
        // Binary mode keeps "\r\n" as written, which the Distances test searches for. A file that
        // cannot be opened yields an iterator already at its end, hence the empty string.
        std::ifstream in(ortelo::app_paths().CONFIG_FILE, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Returns the stored settings object.
    static ordered_json stored_settings() { return ortelo::load_config().value("settings", ordered_json::object()); }

    // Returns the boxes shown so far as "kind|title|message" lines.
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> lines;
        for (const auto& box : dialogs_.shown()) {
            lines.push_back(box.kind + "|" + box.title + "|" + box.message);
        }
        return lines;
    }

    // Returns the text of the size label of a cache.
    std::string size_text(const std::string& key) { return tcl({dialog_->cache_labels.at(key), "cget", "-text"}); }

    // Declared first, so it is destroyed last among the members of this class, after those that
    // may still use the folder.
    testing_kit::TempDataFolder data_;
    // The POI Database tab asks its extract service for the country list: a local one that knows none.
    testing_kit::FakeHttpService extracts_;
    // Initialised from extracts_, so it must stay declared after it.
    testing_kit::ScopedEnv extracts_url_{"ORTELO_EXTRACTS_URL", extracts_.base_url()};
    std::optional<tk::Variable> exiftool_var_;
    tk::testing::ScriptedDialogs dialogs_;
    std::shared_ptr<SettingsDialog> dialog_;
    // Declared before app_, which is given a pointer to it; members are destroyed in reverse
    // order, so the pool outlives the window.
    std::optional<ortelo::OverpassPool> pool_;
    std::optional<ortelo::ui::OrteloApp> app_;
    std::vector<std::string> opened_;
};

// ---- the frame ----

TEST_F(SettingsDialogTest, OpensModalOnTheGeneralTabWithFourTabs)
{
    auto& dialog = open();
    const std::string& dlg = dialog.path();
    EXPECT_EQ(tcl({"wm", "title", dlg}), "Settings");
    EXPECT_EQ(tcl({"winfo", "toplevel", dialog.nb}), dlg);
    std::vector<std::string> texts;
    for (const auto& tab : tk::Obj(tcl({dialog.nb, "tabs"})).elements()) {
        texts.push_back(tcl({dialog.nb, "tab", tab, "-text"}));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"  General  ", "  Distances  ", "  POI Database  ", "  AI  "}));
    // The General tab's content frame is the child "outer" of the tab, so comparing paths shows
    // which tab is selected.
    EXPECT_EQ(tcl({dialog.nb, "select"}) + ".outer", dialog.info_outer);
    // The grab that makes the dialog modal may not be in place when open() returns, so it is
    // waited for.
    pump_until([&] { return tcl({"grab", "current"}) == dlg; });
    ASSERT_TRUE(dialog.poi_tab);
    EXPECT_EQ(dialog.poi_tab->frame, dialog.poi_outer) << "the POI Database tab is built into its frame";
}

TEST_F(SettingsDialogTest, CancelAndTheCloseBoxStoreNothing)
{
    // The first round uses the Cancel button, the second the window's close box. Each opens a new
    // dialog and types into three tabs' worth of state: a distance, the ExifTool path and the AI
    // key.
    for (const bool close_box : {false, true}) {
        auto& dialog = open();
        dialog.entries[0].second.set(tk::Obj("77"));
        dialog.et_settings_var.set(tk::Obj("/somewhere/else"));
        dialog.ai_key_var.set(tk::Obj("typed-key"));
        if (close_box) {
            tcl({"wm", "protocol", dialog.path(), "WM_DELETE_WINDOW"});
            // Without a script argument, "wm protocol" returns the registered handler. The outer
            // call runs that handler as a one-word command, just as the window manager's request
            // would.
            tcl({tcl({"wm", "protocol", dialog.path(), "WM_DELETE_WINDOW"})});
        } else {
            click(dialog.cancel_buttons.at(1));
        }
        EXPECT_FALSE(dialog.is_open());
        EXPECT_EQ(S.number("custom_poi_radius_m"), 50);
        EXPECT_EQ(S.text("ai_api_key"), "");
        EXPECT_EQ(exiftool_var_->str(), "/usr/bin/exiftool");
        // The data folder starts without a config.json, so empty text means that neither opening
        // nor cancelling wrote one.
        EXPECT_EQ(config_text(), "");
    }
}

// ---- opened by the main window ----

TEST_F(SettingsDialogTest, OnASmallScreenEveryTabKeepsItsButtonsOnTheScreen)
{
    use_screen(1366, 768);
    // The variable is built again from the interpreter in use after use_screen, before open()
    // passes its address to the dialog.
    exiftool_var_.emplace(*interp_, tk::Obj("/usr/bin/exiftool"));
    auto& dialog = open();
    const std::string top = tcl({"winfo", "toplevel", dialog.nb});
    EXPECT_LE(std::stoi(tcl({"winfo", "height", top})), 768);
    for (const auto& tab : tk::Obj(tcl({dialog.nb, "tabs"})).elements()) {
        SCOPED_TRACE(tab);
        tcl({dialog.nb, "select", tab});
        interp_->update();
        // Guards the next check: if no buttons were found at all, the list of buttons off the
        // screen would be empty too and prove nothing.
        EXPECT_GT(tk::testing::shown_buttons(*interp_, top), 1);
        EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, top), std::vector<std::string>{});
    }
}

// Opens the dialog the way a user does, through hooks of the main window. These dialogs live in
// opened_dialogs_, not in dialog_, and point at the window's own ExifTool variable, so they must
// be gone before the window is.
class SettingsFromMainWindowTest : public SettingsDialogTest {
protected:
    // Builds the main window whose Settings hook opens the real dialog.
    ortelo::ui::OrteloApp& build_app()
    {
        ortelo::OverpassEndpoints endpoints;
        // The global list holds a single loopback address, so no public Overpass server is named
        // here.
        endpoints.global = {"http://127.0.0.1:9/api/interpreter"};
        ortelo::OverpassTiming timing;
        timing.probe_timeout = 60s;
        pool_.emplace(std::move(endpoints), timing);
        ortelo::ui::OrteloAppServices services;
        services.dialogs = &dialogs_;
        services.pool = &*pool_;
        services.nominatim_state = [] { return std::optional<bool>{}; };
        services.find_exiftool = [] { return true; };
        // The lambda looks up app_ when it is called, not when it is created. That is needed
        // because app_ is filled only after the services are complete.
        services.show_settings = [this] {
            ortelo::settings::SettingsContext context;
            context.interp = &*interp_;
            context.dialogs = &dialogs_;
            context.exiftool_var = &app_->exiftool_var;
            opened_dialogs_.push_back(SettingsDialog::open(std::move(context)));
        };
        services.auto_download_offer = ortelo::settings::auto_download_offer_for;
        // Replaces the image run: it keeps the callbacks for the test and returns at once. The
        // event is set last, so a test that has waited for it can read the callbacks.
        services.process_images = [this](const ortelo::RunOptions&, const ortelo::RunCallbacks& callbacks,
                                         const ortelo::RunControl&) {
            run_callbacks_ = callbacks;
            ran_.set();
        };
        app_.emplace(*interp_, std::move(services));
        return *app_;
    }

    // Waits for every dialog's workers and drops the dialogs before the base TearDown, since they
    // hold a pointer into app_.
    void TearDown() override
    {
        for (const auto& dialog : opened_dialogs_) {
            pump_until([&] { return dialog->poi_tab->workers_running() == 0; });
        }
        opened_dialogs_.clear();
        SettingsDialogTest::TearDown();
    }

    std::vector<std::shared_ptr<SettingsDialog>> opened_dialogs_;
    ortelo::RunCallbacks run_callbacks_;  // what the last run was handed (written before ran_)
    platform::Event ran_;                 // set once a run was started
};

TEST_F(SettingsFromMainWindowTest, StartHandsTheRunTheWindowsDownloadOffer)
{
    auto& app = build_app();
    testing_kit::TempFolder photos;
    app.folder_var.set(tk::Obj(photos.path().string()));
    app._start();
    // This blocks without pumping events, so the run has to reach the stub without help from the
    // event loop.
    ran_.wait();
    // Calling an empty std::function throws, so the test stops here if no offer was handed over.
    ASSERT_TRUE(run_callbacks_.auto_download);
    // The offer shares the window's skipped countries: a skipped one is answered at once.
    app._autodownload_declined->add("fi");
    // The country was added as "fi" and is asked for as "FI", so the lookup has to treat both
    // spellings as one. The answer is no, without a box.
    EXPECT_FALSE(run_callbacks_.auto_download("FI", "Finland", 60.17, 24.94));
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(SettingsFromMainWindowTest, FirstStartOpensGeneralAfterTheDefaultsWereSaved)
{
    auto& app = build_app();
    // The temporary data folder holds no settings yet, which is what makes this a first start. The
    // stored settings are read before any event is pumped for the dialog.
    ASSERT_TRUE(app.first_start());
    EXPECT_TRUE(stored_settings().contains("cluster_radius_m")) << "defaults saved before the dialog opens";
    pump_until([&] { return !opened_dialogs_.empty(); });
    const auto& dialog = *opened_dialogs_.front();
    EXPECT_TRUE(dialog.is_open());
    EXPECT_EQ(tcl({dialog.nb, "select"}) + ".outer", dialog.info_outer);
    // Emptied so that the size of 1 below can only come from the menu entry. The reference above
    // points into this list and must not be used from here on.
    opened_dialogs_.clear();

    tcl({ortelo::ui::OrteloApp::FILE_MENU, "invoke", 0});
    ASSERT_EQ(opened_dialogs_.size(), 1U) << "File > Settings... opens the dialog";
    EXPECT_EQ(tcl({opened_dialogs_[0]->nb, "select"}) + ".outer", opened_dialogs_[0]->info_outer);
}

TEST_F(SettingsFromMainWindowTest, OutdatedDataYesOpensGeneral)
{
    {
        // The inner block closes the cache before the main window is built. The download record is
        // dated 2001, old enough to count as outdated.
        std::filesystem::create_directories(ortelo::app_paths().user_data_dir);
        std::ofstream(ortelo::app_paths().CONFIG_FILE) << R"({"settings": {"cluster_radius_m": 30}})";
        ortelo::GeoCache cache(ortelo::app_paths().user_data_dir / "geocache.db");
        ortelo::DownloadRecord record;
        record.country_code = "FI";
        record.country_name = "Finland";
        record.downloaded_at = "2001-01-01T00:00:00";
        cache.replace_offline_pois(record, {});
    }
    // Queued before the window exists, because the question may come up as soon as events are
    // handled.
    dialogs_.answer_yes_no(true);
    build_app();
    pump_until([&] { return !opened_dialogs_.empty(); });
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].title, "Outdated POI Data");
    const auto& dialog = *opened_dialogs_.front();
    EXPECT_EQ(tcl({dialog.nb, "select"}) + ".outer", dialog.info_outer);
}

// ---- General tab ----

// The path of a General tab widget.
std::string info_button(const SettingsDialog& dialog, const std::string& name)
{
    return dialog.info_outer + "." + name;
}

TEST_F(SettingsDialogTest, CacheSizesShowAfterTheScan)
{
    const auto data = ortelo::app_paths().user_data_dir;
    std::ofstream(data / "geocache.db");  // zero bytes: not found
    // 1536 bytes here and 512 in the log below add up to 2048, shown as "2.0 KB" with 1024 bytes
    // to a KB.
    std::ofstream(data / "imagecache.db", std::ios::binary) << std::string(1536, 'x');
    std::ofstream(data / "imagecache.db-wal", std::ios::binary) << std::string(512, 'x');
    std::filesystem::create_directories(data / "thumbcache" / "old");
    std::ofstream(data / "thumbcache" / "old" / "a.jpg", std::ios::binary) << std::string(5000, 'x');

    auto& dialog = open();
    // The end of the scan and the change of the label are separate steps, so both are waited for.
    // The other two labels are read only after that.
    pump_until([&] { return !dialog.cache_scan_running() && size_text("geocache") != "calculating..."; });
    EXPECT_EQ(size_text("geocache"), "not found");
    EXPECT_EQ(size_text("imagecache"), "2.0 KB") << "the write-ahead log counts with its database";
    EXPECT_EQ(size_text("thumbcache"), "not found") << "files in subfolders are not counted";
}

TEST_F(SettingsDialogTest, ClosingBeforeTheScanEndsDropsItsResult)
{
    auto& dialog = open();
    click(dialog.cancel_buttons.at(0));
    EXPECT_FALSE(dialog.is_open());
    pump_until([&] { return !dialog.cache_scan_running(); });
    // A result already queued for the closed dialog would be handled in this time, so an error box
    // caused by it would show up in the check below.
    pump_past(50ms);
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(SettingsDialogTest, BrowseAndOpenUseTheirDialogAndOpener)
{
    auto& dialog = open();
    // Answers are used in the order they are queued: the first Browse click is cancelled, the
    // second picks a path.
    dialogs_.answer_path(std::nullopt);
    dialogs_.answer_path("/opt/tools/exiftool");
    click(info_button(dialog, "et.browse"));
    EXPECT_EQ(dialog.et_settings_var.str(), "/usr/bin/exiftool") << "cancelled: unchanged";
    click(info_button(dialog, "et.browse"));
    EXPECT_EQ(dialog.et_settings_var.str(), "/opt/tools/exiftool");
    EXPECT_EQ(dialogs_.shown().at(0).kind, "file");
    EXPECT_EQ(dialogs_.shown().at(0).title, "Locate exiftool");

    click(info_button(dialog, "data.open"));
    EXPECT_EQ(opened_, (std::vector<std::string>{ortelo::app_paths().user_data_dir.string()}));
}

TEST_F(SettingsDialogTest, GeneralSaveStoresThePathAndHashedPassword)
{
    testing_kit::TempFolder tools;
    // The first program passes the dialog's check and the second fails it, which decides whether a
    // typed path is stored.
    const testing_kit::FakeExiftool working(tools.path(), "exiftool", {0, 0ms, "12.57\n", ""});
    const testing_kit::FakeExiftool failing(tools.path(), "broken", {1, 0ms, "", "no\n"});
    S.set("cluster_radius_m", 44);  // put in S earlier: written with any save

    struct Case {
        std::string typed_path;
        std::string expected_field;
        std::optional<std::string> expected_stored;
    };
    const std::string good = working.program().string();
    // A working path is trimmed, shown and stored. A failing one still appears in the main
    // window's field, but config.json keeps the earlier path. A blank one changes neither.
    const Case cases[] = {
        {"  " + good + " ", good, good},
        {failing.program().string(), failing.program().string(), good},
        {"   ", good, good},
    };
    for (const Case& c : cases) {
        auto& dialog = open();
        dialog.et_settings_var.set(tk::Obj(c.typed_path));
        tcl({"focus", "-force", dialog.pw_entry});
        dialog.pw_var.set(tk::Obj(" secret pw "));
        click(dialog.general_save_btn);
        EXPECT_FALSE(dialog.is_open()) << c.typed_path;
        // The check goes on after the dialog has closed, and what it stores is compared below, so
        // its end is awaited. The pointer may be null when there is no check to wait for.
        if (dialog.exiftool_check()) {
            pump_until([&] { return !dialog.exiftool_check()->is_alive(); });
        }
        EXPECT_EQ(exiftool_var_->str(), c.expected_field);
        EXPECT_EQ(ortelo::load_config().value("exiftool_path", std::string()), *c.expected_stored);
        const std::string stored = stored_settings().value("private_password", std::string());
        EXPECT_TRUE(platform::verify_password(" secret pw ", stored)) << "stored untrimmed, as a hash";
        EXPECT_EQ(stored_settings().value("cluster_radius_m", 0), 44);
        EXPECT_EQ(config_text().find("secret pw"), std::string::npos);
        // The second case leaves the failing path in the main field. Put back here, it lets the
        // blank third case start from the working path, which is what that case expects to find
        // kept.
        exiftool_var_->set(tk::Obj(good));
    }
    EXPECT_TRUE(dialogs_.shown().empty()) << "nothing is reported";
}

TEST_F(SettingsDialogTest, AStoredPasswordShowsAStandInUntilEdited)
{
    S.set("private_password", platform::hash_password("old"));
    const std::string hash = S.text("private_password");

    auto& first = open();
    EXPECT_EQ(first.pw_var.str(), ortelo::settings::PASSWORD_STAND_IN);
    click(first.general_save_btn);
    EXPECT_EQ(stored_settings().value("private_password", std::string()), hash) << "untouched: kept";

    auto& second = open();
    tcl({"focus", "-force", second.pw_entry});
    // Real key events are needed here, because the dialog tells an edit from a cursor movement by
    // the key pressed.
    tcl({"event", "generate", second.pw_entry, "<KeyPress>", "-keysym", "Right"});
    EXPECT_EQ(second.pw_var.str(), ortelo::settings::PASSWORD_STAND_IN) << "moving the cursor is no edit";
    tcl({"event", "generate", second.pw_entry, "<KeyPress>", "-keysym", "x"});
    EXPECT_EQ(second.pw_var.str(), "x") << "the first edit replaces the stand-in whole";
    click(second.general_save_btn);
    EXPECT_TRUE(platform::verify_password("x", stored_settings().value("private_password", std::string())));

    auto& third = open();
    tcl({"focus", "-force", third.pw_entry});
    tcl({"event", "generate", third.pw_entry, "<KeyPress>", "-keysym", "BackSpace"});
    EXPECT_EQ(third.pw_var.str(), "");
    click(third.general_save_btn);
    // The "?" fallback tells a missing key apart from a stored empty password.
    EXPECT_EQ(stored_settings().value("private_password", std::string("?")), "") << "empty: the feature is off";
}

TEST_F(SettingsDialogTest, ASaveThatCannotWriteShowsTheReasonAndStaysOpen)
{
    const auto data = ortelo::app_paths().user_data_dir;
    auto& dialog = open();
    // The folder is swapped for a plain file only after the dialog has opened, so that the save is
    // the first step to fail. Creating anything below that path now gives "Not a directory".
    std::filesystem::remove_all(data);
    std::ofstream(data) << "not a folder";
    dialog.pw_var.set(tk::Obj("pw"));
    click(dialog.general_save_btn);
    EXPECT_TRUE(dialog.is_open());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "error");
    EXPECT_EQ(dialogs_.shown()[0].title, "Settings not saved");
    EXPECT_NE(dialogs_.shown()[0].message.find("Not a directory"), std::string::npos) << dialogs_.shown()[0].message;
    EXPECT_EQ(dialogs_.shown()[0].message.find("pw"), std::string::npos);
    // The new values go into S before the file is written, and a failed write does not take them
    // back.
    EXPECT_TRUE(platform::verify_password("pw", S.text("private_password"))) << "S keeps what was put there";
    std::filesystem::remove(data);
}

TEST_F(SettingsDialogTest, ASaveOnAFullDiskNamesTheSettingsFileAsAnError)
{
    const auto data = ortelo::app_paths().user_data_dir;
    auto& dialog = open();
    // Recreated empty, so the small file system starts without files from the dialog's opening.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    testing_kit::FullFilesystem disk{data};
    if (!disk.available()) {
        GTEST_SKIP() << disk.failure();
    }
    // Filled only after the dialog is open and just before the click, so that the save itself
    // meets the full disk. Where such a file system cannot be set up, the test has already been
    // skipped.
    disk.fill();
    click(dialog.general_save_btn);
    EXPECT_TRUE(dialog.is_open());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "error");
    EXPECT_EQ(dialogs_.shown()[0].title, "Settings not saved");
    EXPECT_EQ(dialogs_.shown()[0].message, "The disk that holds \"" + (data / "config.json").string() +
                                               "\" is full, so the settings could not be saved.");
    // No half-written copy is left behind.
    disk.make_room();
    for (const auto& entry : std::filesystem::directory_iterator{data}) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".config.json")) << entry.path();
    }
}

// ---- Distances tab ----

TEST_F(SettingsDialogTest, DistancesShowTheValuesOfS)
{
    S.set("cluster_radius_m", 30.5);
    // Row 3 is this setting. It is a decimal that happens to be whole, and the field must show it
    // with its ".0", or saving it unchanged would turn it into a whole number.
    S.set("cache_radius_m", 1000.0);
    auto& dialog = open();
    ASSERT_EQ(dialog.entries.size(), 12U);
    EXPECT_EQ(dialog.entries[0].first, "custom_poi_radius_m");
    EXPECT_EQ(dialog.entries[0].second.str(), "50");
    EXPECT_EQ(dialog.entries[1].second.str(), "30.5");
    EXPECT_EQ(dialog.entries[3].second.str(), "1000.0");
    EXPECT_EQ(dialog.entries[11].first, "overpass_recheck_interval");
}

TEST_F(SettingsDialogTest, DistancesSaveParsesWholeThenDecimal)
{
    auto& dialog = open();
    // The five texts go into the first five rows. Whole numbers are stored as integers, while
    // "1e3" is no whole number by the parser's rules and so is stored as the decimal 1000.0.
    const std::pair<std::string, std::string> typed[] = {
        {" 75 ", "75"}, {"12.5", "12.5"}, {"1e3", "1000.0"}, {"-5", "-5"}, {"0", "0"}};
    for (std::size_t i = 0; i < std::size(typed); ++i) {
        dialog.entries[i].second.set(tk::Obj(typed[i].first));
    }
    click(dialog.distances_save_btn);
    EXPECT_FALSE(dialog.is_open());
    const std::string text = config_text();
    for (std::size_t i = 0; i < std::size(typed); ++i) {
        // The comma and line end belong to the search text: without them, "75" would also be found
        // in "75.0" or "750".
        EXPECT_NE(text.find("\"" + dialog.entries[i].first + "\": " + typed[i].second + ",\r\n"), std::string::npos)
            << dialog.entries[i].first << " in\n" << text;
    }
    EXPECT_EQ(stored_settings()["custom_poi_radius_m"].is_number_integer(), true);
    // Row 3, the cache radius, was given "-5", so negative values are accepted and reach the
    // derived value as well.
    EXPECT_EQ(ortelo::CACHE_RADIUS_METERS.load(), -5.0) << "derived values applied";
}

TEST_F(SettingsDialogTest, AnInvalidValueStopsAtItsRow)
{
    // The twenty nines do not fit in 64 bits and are refused, although they would make a finite
    // decimal.
    for (const char* bad : {"abc", "", "nan", "inf", "1e999", "99999999999999999999", "0x10", "1_000"}) {
        S.reset_to_defaults();
        auto& dialog = open();
        // The two rows above the bad one get valid values that differ from their defaults of 50
        // and 30, so a save that stored row by row would be noticed.
        dialog.entries[0].second.set(tk::Obj("51"));
        dialog.entries[1].second.set(tk::Obj("31"));
        dialog.entries[2].second.set(tk::Obj(bad));
        const std::string before = config_text();
        click(dialog.distances_save_btn);
        EXPECT_TRUE(dialog.is_open()) << bad;
        ASSERT_FALSE(dialogs_.shown().empty());
        // The boxes of all rounds pile up in dialogs_, so only the last one belongs to this value.
        EXPECT_EQ(boxes().back(),
                  std::string("error|Invalid value|'") + bad + "' is not a valid number for auto_match_radius_m");
        EXPECT_EQ(S.number("custom_poi_radius_m"), 50) << "no row is stored before every row is checked";
        EXPECT_EQ(S.number("cluster_radius_m"), 30);
        EXPECT_EQ(config_text(), before) << "config.json unchanged";
        click(dialog.cancel_buttons.at(1));
        EXPECT_EQ(S.number("custom_poi_radius_m"), 50) << "Cancel leaves nothing of the refused save";
        EXPECT_EQ(S.number("cluster_radius_m"), 30);
    }
}

TEST_F(SettingsDialogTest, RestoreDefaultsThenSaveOrCancel)
{
    S.set("cluster_radius_m", 12);
    S.set("overpass_cooldown_sec", 7.5);
    ortelo::save_settings();
    const std::string before = config_text();

    auto& cancelled = open();
    // The button changes only the fields. Cancel therefore leaves both the file and S at 12, and
    // the second dialog has to press it again before saving.
    click(cancelled.defaults_btn);
    EXPECT_EQ(cancelled.entries[1].second.str(), "30");
    click(cancelled.cancel_buttons.at(1));
    EXPECT_EQ(config_text(), before);
    EXPECT_EQ(S.number("cluster_radius_m"), 12);

    auto& saved = open();
    click(saved.defaults_btn);
    click(saved.distances_save_btn);
    const auto stored = stored_settings();
    for (const auto& section : ortelo::settings::settings_defs()) {
        for (const auto& row : section.rows) {
            const std::string hint = row.hint;
            // Relies on the first space of a hint being at index 8, so that its digits start at
            // index 9. For a two-digit number the first non-digit is at 11, and 11 - 9 = 2
            // characters are taken.
            const std::string number = hint.substr(hint.find(' ') + 1, hint.find_first_not_of("0123456789", 9) - 9);
            EXPECT_EQ(stored.at(row.key), ordered_json(std::stoll(number))) << row.key;
            EXPECT_EQ(stored.at(row.key), ortelo::DEFAULT_SETTINGS.at(row.key)) << row.key;
        }
    }
}

// ---- AI tab ----

TEST_F(SettingsDialogTest, AiSaveAppliesFallbacksAndBounds)
{
    struct Case {
        const char* px;
        const char* tokens;
        const char* language;
        const char* agents;
        long long want_px;
        long long want_tokens;
        const char* want_language;
        long long want_agents;
    };
    // Unreadable text falls back to 1024 pixels, 4096 tokens or 3 agents. Tokens are raised to at
    // least 1024, so "500" gives 1024, and agents are held between 1 and 10, so "12" gives 10.
    // Pixels have no lower bound: 0 and -5 are kept. A blank language becomes English.
    const Case cases[] = {
        {"1024.5", "500", "   ", "12", 1024, 1024, "English", 10},
        {"abc", "-1", "Catalan", "0", 1024, 1024, "Catalan", 1},
        {"", "8000", " Finnish ", "x", 1024, 8000, "Finnish", 3},
        {"0", "", "English", "6", 0, 4096, "English", 6},
        {"-5", "4096", "English", "10", -5, 4096, "English", 10},
        {" 2048 ", "1024", "English", "1", 2048, 1024, "English", 1},
    };
    for (const Case& c : cases) {
        auto& dialog = open();
        dialog.ai_key_var.set(tk::Obj("  sk-key  "));
        dialog.ai_ep_var.set(tk::Obj(""));
        dialog.ai_model_var.set(tk::Obj(" kimi "));
        dialog.ai_px_var.set(tk::Obj(c.px));
        dialog.ai_tokens_var.set(tk::Obj(c.tokens));
        dialog.ai_lang_var.set(tk::Obj(c.language));
        dialog.ai_agents_var.set(tk::Obj(c.agents));
        click(dialog.ai_save_btn);
        EXPECT_FALSE(dialog.is_open());
        EXPECT_EQ(S.get("ai_max_image_px"), c.want_px) << c.px;
        EXPECT_EQ(S.get("ai_max_tokens"), c.want_tokens) << c.tokens;
        EXPECT_EQ(S.text("ai_language"), c.want_language) << c.language;
        EXPECT_EQ(S.get("ai_agents"), c.want_agents) << c.agents;
        EXPECT_EQ(S.text("ai_api_key"), "sk-key");
        // An empty endpoint is stored as it is; only the language has a fallback among the text
        // fields checked here.
        EXPECT_EQ(S.text("ai_endpoint"), "");
        EXPECT_EQ(S.text("ai_model"), "kimi");
    }
}

TEST_F(SettingsDialogTest, TheKeyIsMaskedAndStoredOnlyProtected)
{
    // Set directly, 12 gets past the limit of 10 that the dialog applies. Opening shows it as it
    // is, and the limit takes effect only on saving.
    S.set("ai_agents", 12);
    auto& dialog = open();
    EXPECT_EQ(dialog.ai_agents_var.str(), "12") << "shown unchanged";
    EXPECT_EQ(tcl({dialog.key_entry, "cget", "-show"}), "*");
    click(dialog.toggle_btn);
    EXPECT_EQ(tcl({dialog.key_entry, "cget", "-show"}), "");
    EXPECT_EQ(tcl({dialog.toggle_btn, "cget", "-text"}), "Hide");
    click(dialog.toggle_btn);
    EXPECT_EQ(tcl({dialog.key_entry, "cget", "-show"}), "*");
    EXPECT_EQ(tcl({dialog.toggle_btn, "cget", "-text"}), "Show");

    dialog.ai_key_var.set(tk::Obj("sk-very-secret-123"));
    click(dialog.ai_save_btn);
    EXPECT_EQ(S.get("ai_agents"), 10);
    // Nothing in the data folder (config.json, run log) holds the key as typed.
    for (const auto& file : std::filesystem::recursive_directory_iterator(ortelo::app_paths().user_data_dir)) {
        if (file.is_regular_file()) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(content.find("sk-very-secret-123"), std::string::npos) << file.path();
        }
    }
    const std::string stored = stored_settings().value("ai_api_key", std::string());
    EXPECT_FALSE(stored.empty());
    // Cleared first, so the key found after loading can only have come from config.json.
    S.set("ai_api_key", "");
    ASSERT_TRUE(ortelo::load_settings());
    EXPECT_EQ(S.text("ai_api_key"), "sk-very-secret-123") << "reads back";
}

// A chat service on 127.0.0.1 under "/v1".
class ConnectionTestTest : public SettingsDialogTest {
protected:
    // Types the key, endpoint and model, presses "Test connection" and waits for the button to
    // come back; returns the boxes shown.
    std::vector<std::string> run_test(const std::string& key, const std::string& endpoint)
    {
        auto& dialog = open();
        dialog.ai_key_var.set(tk::Obj(key));
        dialog.ai_ep_var.set(tk::Obj(endpoint));
        dialog.ai_model_var.set(tk::Obj(" test-model "));
        click(dialog.test_btn);
        // Works because the click itself has already changed the text to "Testing..."; otherwise
        // the condition would hold at once and the boxes would be read too early.
        pump_until([&] { return tcl({dialog.test_btn, "cget", "-text"}) == "Test connection"; });
        EXPECT_EQ(tcl({dialog.test_btn, "cget", "-state"}), "normal");
        return boxes();
    }

    testing_kit::FakeHttpService service_;
};

TEST_F(ConnectionTestTest, SendsExactlyTheTestRequestAndShowsTheAnswer)
{
    service_.on("POST", "/v1/chat/completions",
                testing_kit::FakeResponse::text(R"({"choices":[{"message":{"role":"assistant","content":" OK \n"}}]})"));
    EXPECT_EQ(run_test(" sk-typed ", service_.base_url() + "/v1"),
              (std::vector<std::string>{"info|Success|AI responded: OK"}));
    const auto requests = service_.requests("/v1/chat/completions");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-typed");
    // Both sides are parsed, so spacing and the order of keys do not matter, but an extra, missing
    // or changed field fails the test.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              nlohmann::json::parse(R"({"model":"test-model","messages":[{"role":"user","content":"Reply with just: OK"}],)"
                                    R"("max_tokens":10,"temperature":0.1})"));
    EXPECT_EQ(S.text("ai_api_key"), "") << "the test stores nothing";
    EXPECT_EQ(config_text(), "");
}

TEST_F(ConnectionTestTest, FailuresShowTheClientTextWithoutTheKey)
{
    // The service repeats the key in its error text, so the dialog has to mask it: "bad key
    // sk-secret-9" is shown as "bad key ***".
    service_.on("POST", "/v1/chat/completions",
                testing_kit::FakeResponse::status_only(500, R"({"error":"bad key sk-secret-9"})"));
    service_.on("POST", "/nochoices/chat/completions", testing_kit::FakeResponse::text(R"({"choices":[]})"));
    struct Case {
        std::string endpoint;
        std::string expected_text;
    };
    // In order: an HTTP error, an answer without choices, a local port that does not answer, a
    // plain http address of another host, and a blank endpoint. The last two are refused by the
    // endpoint rule.
    const Case cases[] = {
        {service_.base_url() + "/v1", "bad key *** (HTTP 500)"},
        {service_.base_url() + "/nochoices", "The AI service answered without choices"},
        {"http://127.0.0.1:1/v1", "Connection error."},
        {"http://example.com/v1", "AI endpoint not allowed: "},
        {"", "AI endpoint not allowed: "},
    };
    for (const Case& c : cases) {
        // Clears the boxes of the previous case in place, so each round sees exactly one. The
        // object keeps its address, which the open dialog still holds.
        dialogs_ = {};
        const auto shown = run_test("sk-secret-9", c.endpoint);
        ASSERT_EQ(shown.size(), 1U) << c.endpoint;
        const std::string prefix = "error|Failed|Connection failed:\n" + c.expected_text;
        // Only the start is compared, since some messages go on after the expected text.
        EXPECT_EQ(shown[0].substr(0, prefix.size()), prefix) << shown[0];
        EXPECT_EQ(shown[0].find("sk-secret-9"), std::string::npos) << shown[0];
    }
}

TEST_F(ConnectionTestTest, ABlankKeyAsksForOneFirst)
{
    auto& dialog = open();
    dialog.ai_key_var.set(tk::Obj("   "));
    click(dialog.test_btn);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"warning|No API Key|Please enter an API key first."}));
    EXPECT_EQ(tcl({dialog.test_btn, "cget", "-text"}), "Test connection");
    // The refusal comes before any request is sent.
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ConnectionTestTest, NothingShowsOnceTheDialogIsGone)
{
    testing_kit::FakeResponse slow =
        testing_kit::FakeResponse::text(R"({"choices":[{"message":{"content":"OK"}}]})");
    // The delay keeps the answer outstanding while the test closes the dialog.
    slow.delay = 300ms;
    service_.on("POST", "/v1/chat/completions", slow);
    auto& dialog = open();
    dialog.ai_key_var.set(tk::Obj("sk"));
    dialog.ai_ep_var.set(tk::Obj(service_.base_url() + "/v1"));
    click(dialog.test_btn);
    EXPECT_EQ(tcl({dialog.test_btn, "cget", "-text"}), "Testing...");
    click(dialog.cancel_buttons.at(2));
    EXPECT_FALSE(dialog.is_open());
    // First the request must have arrived, which shows that the test was really under way, then
    // the worker must end. The extra time after that lets a late result be handled, and it must
    // not open a box.
    pump_until([&] { return !service_.requests().empty(); });
    pump_until([&] { return !dialog.connection_test_running(); });
    pump_past(50ms);
    EXPECT_TRUE(dialogs_.shown().empty());
}

} // namespace
