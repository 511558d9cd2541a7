// The POI chooser under Xvfb: a worker thread asks through the main window's hand-over while the
// test drives the dialog with real events, and reads the answer and the custom POIs in geocache.db.

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <tcl.h>

#include "testing/temp_folder.hpp"
#include "tk/testing/screen_fit.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/ui/tests/poi_chooser_fixture.hpp"
#include "testing/real_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ortelo::PoiCandidate;
using ortelo::PoiChooserRequest;
using ortelo::SessionPoi;
using ortelo_ui_test::HOSTILE;
using ortelo_ui_test::LAT;
using ortelo_ui_test::LON;
using ortelo_ui_test::PoiChooserTest;

// The fixed row numbers in the tests below follow from the list checked here: 0 is the empty POI,
// 1 to 3 are the candidates, 4 is "Add your own", and 5 to 7 are the session names sorted without
// regard to case.
TEST_F(PoiChooserTest, OpensOverTheWindowWithItsRowsAndOkAtOnceMarksNoPoi)
{
    build();
    const auto answer = ask([this] {
        const std::string dlg = dialog();
        EXPECT_EQ(tcl({"wm", "title", dlg}), "Choose POI - thermal-camera-own-gps.jpg (+1 more)");
        EXPECT_EQ(tcl({"wm", "transient", dlg}), ".");
        EXPECT_EQ(rows(), (std::vector<std::string>{"  (Save empty POI)", "  Cathedral  (OSM (12m))",
                                                     "  " + HOSTILE + "  (nominatim)", "  Market Square",
                                                     "  + Add your own...", "  + apple", "  + Banana",
                                                     "  + cherry"}));
        EXPECT_EQ(selection(), "0");
        EXPECT_EQ(tcl({buttons() + ".wider", "cget", "-text"}), "Update with 250m");
        EXPECT_EQ(tcl({dlg + ".paned.right.info.counter", "cget", "-text"}), "Image 1 of 2");
        EXPECT_EQ(tcl({dlg + ".paned.left.body.location.line1.value", "cget", "-text"}), "Turku");
        EXPECT_TRUE(interp_->exists(dlg + ".paned.right.pause.button"));
        key(dlg, "<Return>");
    });
    EXPECT_EQ(answer, std::optional<std::string>{"__skip_permanent__"});
    // An empty stored name is a lasting "no POI here" and differs from nullopt, which the lookup
    // gives when nothing is stored, as after the "__skip__" endings further down.
    EXPECT_EQ(cache_->lookup_custom_poi(LAT, LON), std::optional<std::string>{""});
    EXPECT_EQ(tcl({"grab", "current"}), "");
    EXPECT_TRUE(dialog().empty());
}

TEST_F(PoiChooserTest, OnASmallScreenItFitsAndATitleBeyondTheBasicPlaneReachesTheWindowManagerAsUtf8)
{
    use_screen(1366, 768);
    testing_kit::TempFolder photos;
    const auto tower = photos.path() / "Tokyo \xF0\x9F\x97\xBC.jpg";  // U+1F5FC
    std::filesystem::copy_file(request_.filepaths.front(), tower);
    // The path has to be swapped before ask(), because the dialog takes its title from the first
    // file of the request.
    request_.filepaths.front() = tower.string();
    build();
    const auto answer = ask([this] {
        const std::string dlg = dialog();
        const std::string title = "Choose POI - Tokyo \xF0\x9F\x97\xBC.jpg (+1 more)";
        EXPECT_EQ(tcl({"wm", "title", dlg}), title);
        EXPECT_EQ(tk::testing::net_wm_name(*interp_, dlg), title);
        EXPECT_LE(std::stoi(tcl({"winfo", "height", dlg})), 768);
        // Guards the next check: if no buttons were found at all, the list of those off the screen
        // would be empty too and the test would pass for nothing.
        EXPECT_GT(tk::testing::shown_buttons(*interp_, dlg), 3);
        EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, dlg), std::vector<std::string>{});
        key(dlg, "<Return>");
    });
    EXPECT_EQ(answer, std::optional<std::string>{"__skip_permanent__"});
}

// How the dialog is ended, and what the worker and geocache.db get.
struct Ending {
    const char* title;
    std::function<void()> act;
    // What ask() returns; nullopt stands for a dialog that went away without a choice, as opposed
    // to "__skip__", which is an answer.
    std::optional<std::string> answer;
    std::optional<std::string> stored;  // the custom POI at the centre afterwards
};

// Runs each ending against the same main window, so an ending that leaves a dialog, a grab or a
// waiting worker behind also spoils the ones after it.
TEST_F(PoiChooserTest, EveryEndingReachesTheWorkerAndTheStore)
{
    // Writes straight to the Tcl variable bound to a widget. The variable's name is read from the
    // widget's own option, so the test does not depend on how the dialog names it.
    const auto set_var = [this](const std::string& widget, const char* option, const tk::Obj& value) {
        tcl({"set", tcl({widget, "cget", option}), value});
    };
    const std::vector<Ending> endings = {
        {"ok_on_hostile_candidate",
         [this] {
             click_row(2);
             tcl({buttons() + ".ok", "invoke"});
         },
         HOSTILE, std::nullopt},
        {"return_on_session_row",
         [this] {
             click_row(6);
             key(dialog(), "<Return>");
         },
         "Banana", std::nullopt},
        {"skip_button", [this] { click(buttons() + ".skip"); }, "__skip__", std::nullopt},
        {"escape", [this] { key(dialog(), "<Escape>"); }, "__skip__", std::nullopt},
        {"close_box",
         [this] {
             // Fetches the script registered for the close box and runs it at global level, which
             // ends the dialog by the same handler without needing a window manager to send the
             // message.
             const std::string handler = tcl({"wm", "protocol", dialog(), "WM_DELETE_WINDOW"});
             tcl({"uplevel", "#0", handler});
         },
         "__skip__", std::nullopt},
        {"ok_without_selection",
         [this] {
             // Row 0 is selected on opening, so the selection must be cleared first; otherwise OK
             // would answer "__skip_permanent__" and store an empty name.
             tcl({listbox(), "selection", "clear", 0, "end"});
             click(buttons() + ".ok");
         },
         "__skip__", std::nullopt},
        {"destroyed_from_outside", [this] { tcl({"destroy", dialog()}); }, std::nullopt, std::nullopt},
        {"save_typed_name_not_permanent",
         [this, set_var] {
             // The permanent box is left alone here: the worker gets the trimmed name, but the
             // store must stay empty.
             show_name_panel();
             set_var(entry(), "-textvariable", "  Harbour Café  ");
             click(custom() + ".checkrow.save");
         },
         "Harbour Café", std::nullopt},
        {"ok_on_add_your_own_saves_permanently",
         [this, set_var] {
             // Name and check box are set before row 4 is chosen, so this also shows that choosing
             // the row keeps them. OK then saves the name with its outer spaces removed, and the
             // brackets or other Tcl characters in it must arrive unchanged.
             set_var(entry(), "-textvariable", " " + HOSTILE + " ");
             set_var(custom() + ".checkrow.permanent", "-variable", 1);
             click_row(4);
             tcl({buttons() + ".ok", "invoke"});
         },
         HOSTILE, HOSTILE},
    };
    build();
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.title);
        // Each ending starts with an empty store. The connection is closed before its file is
        // deleted and opened anew afterwards, so a name saved by one ending cannot satisfy or
        // break the lookup of another.
        cache_.reset();
        fs::remove(folder_.path() / "geocache.db");
        cache_.emplace(folder_.path() / "geocache.db");
        EXPECT_EQ(ask(ending.act), ending.answer);
        EXPECT_EQ(cache_->lookup_custom_poi(LAT, LON), ending.stored);
        EXPECT_TRUE(dialog().empty());
        // A grab left behind would keep the main window from receiving input.
        EXPECT_EQ(tcl({"grab", "current"}), "");
    }
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(PoiChooserTest, ReturnInTheNameEntrySavesOnceAndWarnsOnceWhenEmpty)
{
    build();
    const auto answer = ask([this] {
        click_row(4);
        show_name_panel();
        // In Tk a key pressed in an entry normally reaches the bindings of its toplevel as well,
        // and the dialog has its own Return. Exactly one warning shows that a single press is not
        // handled twice.
        key(entry(), "<Return>");
        ASSERT_EQ(dialogs_.shown().size(), 1U);
        EXPECT_EQ(dialogs_.shown()[0].title, "Empty name");
        EXPECT_EQ(dialogs_.shown()[0].message, "Please enter a POI name.");
        EXPECT_FALSE(dialog().empty());

        tcl({"set", tcl({entry(), "cget", "-textvariable"}), "  Old Harbour "});
        tcl({"set", tcl({custom() + ".checkrow.permanent", "cget", "-variable"}), 1});
        key(entry(), "<Return>");
    });
    EXPECT_EQ(answer, std::optional<std::string>{"Old Harbour"});
    // Still the one warning from the empty entry: the second Return saved the name without raising
    // another.
    EXPECT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(cache_->lookup_custom_poi(LAT, LON), std::optional<std::string>{"Old Harbour"});
}

TEST_F(PoiChooserTest, LateCandidatesMergeOnceAboveAddYourOwnBeforeTheAnswerOnly)
{
    build();
    const auto answer = ask([this] {
        click_row(6);  // "  + Banana"
        // Of these five only two are new. "Cathedral" is already a candidate, "apple" is already a
        // session name, and the second "Tower" repeats the first, whose type "tourism" is the one
        // kept. So 8 rows become 10. The result is filled in before the event is set, since the
        // dialog may read it as soon as it sees the event.
        request_.overpass_bg->result = {{"Cathedral", "place_of_worship"}, {"Tower", "tourism"},
                                        {"apple", "shop"}, {"Tower", "other"}, {HOSTILE + "2", ""}};
        request_.overpass_bg->done.set();
        pump_until([&] { return rows().size() == 10; });
        EXPECT_EQ(rows(), (std::vector<std::string>{"  (Save empty POI)", "  Cathedral  (OSM (12m))",
                                                     "  " + HOSTILE + "  (nominatim)", "  Market Square",
                                                     "  Tower  (tourism)", "  " + HOSTILE + "2",
                                                     "  + Add your own...", "  + apple", "  + Banana",
                                                     "  + cherry"}));
        // The selection stays with the name, not the position: two rows went in above "Banana", so
        // it moves from 6 to 8. OK then has to answer "Banana", which shows that the names moved
        // along with the texts.
        EXPECT_EQ(selection(), "8");
        right_click_row(4);  // a merged row offers no removal
        EXPECT_FALSE(interp_->exists(dialog() + ".rowmenu"));
        tcl({buttons() + ".ok", "invoke"});
    });
    EXPECT_EQ(answer, std::optional<std::string>{"Banana"});

    // A dialog answered before its query ends never shows the late rows.
    request_.overpass_bg = std::make_shared<ortelo::OverpassBackground>();
    std::vector<std::string> shown;
    const auto second = ask([this, &shown] {
        key(dialog(), "<Escape>");
        request_.overpass_bg->result = {{"Late", ""}};
        request_.overpass_bg->done.set();
    });
    EXPECT_EQ(second, std::optional<std::string>{"__skip__"});
    // Keeps the event loop turning after the dialog has gone, so that a timer it left behind would
    // fire here and show up as an error.
    pump_past(700ms);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(PoiChooserTest, RightClickRemovesASessionNameFromTheRunWhileTheWorkerWaits)
{
    build();
    const auto answer = ask([this] {
        for (const int row : {0, 1, 4}) {  // rows above the session rows offer nothing
            right_click_row(row);
            EXPECT_FALSE(interp_->exists(dialog() + ".rowmenu")) << row;
        }
        right_click_row(5);
        const std::string menu = dialog() + ".rowmenu";
        ASSERT_TRUE(interp_->exists(menu));
        EXPECT_EQ(tcl({menu, "entrycget", 0, "-label"}), "Remove \"apple\"");
        EXPECT_EQ(selection(), "5");
        tcl({menu, "invoke", 0});
        // Invoking an entry from a script does not take the posted menu down, so Tk's own
        // procedure is called to unpost it before the test goes on.
        tcl({"tk::MenuUnpost", menu});
        interp_->update();
        EXPECT_EQ(rows().size(), 7U);
        EXPECT_EQ(rows().back(), "  + cherry");
        // The removed row was the selected one, so the selection falls back to row 0 rather than
        // to the name that moved into its place.
        EXPECT_EQ(selection(), "0");
        EXPECT_EQ(session_pois_, (ortelo::SessionPois{{LAT, LON, "Banana"}}));
        key(dialog(), "<Escape>");
    });
    EXPECT_EQ(answer, std::optional<std::string>{"__skip__"});
    EXPECT_EQ(cache_->lookup_custom_poi(LAT, LON), std::nullopt);
}

TEST_F(PoiChooserTest, AFailingDialogLogsOneLineReleasesTheWorkerAndLeavesTheWindowUsable)
{
    build();
    wait_for_probe();  // the start-up probe writes its own lines into the window's log
    const std::string log_before = log_text();
    cache_->close();  // the dialog's first read of the store fails
    // The callback must never run. ask() still has to return, with nullopt, because a worker left
    // waiting would hang the run.
    EXPECT_EQ(ask([] { ADD_FAILURE() << "a failing dialog was shown"; }), std::nullopt);
    const std::string logged = run_log_.str();
    EXPECT_NE(logged.find("POI dialog EXCEPTION: "), std::string::npos) << logged;
    // First and last occurrence at the same position means that the line was logged exactly once.
    EXPECT_EQ(logged.find("POI dialog EXCEPTION: "), logged.rfind("POI dialog EXCEPTION: "));
    EXPECT_TRUE(dialog().empty());
    EXPECT_EQ(tcl({"grab", "current"}), "");
    interp_->update();
    EXPECT_EQ(log_text(), log_before) << "the failure reaches the run log only";
    cache_.reset();
}

} // namespace

TEST_F(PoiChooserTest, StartHandsTheRunTheWindowsChooser)
{
    auto watch = std::make_shared<Watch>();
    run_ = [this, watch](const ortelo::RunOptions&, const ortelo::RunCallbacks& callbacks, const ortelo::RunControl&) {
        ASSERT_TRUE(callbacks.poi_chooser);
        // This runs on the worker thread and blocks until the dialog is answered. The answer is
        // stored before the event is set, so the test reads it only once it is complete.
        watch->answer = callbacks.poi_chooser(request_);
        watch->answered.set();
        callbacks.done(ortelo::RunStats{});
    };
    build();
    app_->folder_var.set(tk::Obj(folder_.path().string()));
    interp_->after(0ms, [this] { click(app_->start_btn); });  // the dialog may open inside this click
    drive(watch, [this] {
        EXPECT_EQ(tcl({"wm", "transient", dialog()}), ".");
        click_row(6);
        key(dialog(), "<Return>");
    });
    EXPECT_EQ(watch->answer, std::optional<std::string>{"Banana"});
    pump_until([&] { return app_->status_var.str() == "Done"; });
}

TEST_F(PoiChooserTest, DestroyingTheMainWindowWithTheDialogOpenAnswersNothing)
{
    build();
    const auto answer = ask([this] { tcl({"destroy", "."}); });
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(interp_->exists("."));
    // Timers or queued steps that outlived the window get time to run here, where touching a
    // destroyed widget would show.
    pump_past(2500ms);
}

// Returns how many events wait in this thread's Tcl queue (nothing is taken out).
int queued_events()
{
    int count = 0;
    // Tcl offers no call that counts events, so the deletion call is used with a callback that
    // returns 0, which keeps the event, and only counts it.
    Tcl_DeleteEvents(
        [](Tcl_Event*, ClientData data) {
            ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

TEST_F(PoiChooserTest, AStepDroppedUnrunReleasesTheWorker)
{
    // Which owner goes while the dialog step waits in the queue: the main window alone, or the
    // window and then its interpreter.
    for (const bool interpreter_too : {false, true}) {
        SCOPED_TRACE(interpreter_too ? "interpreter" : "window");
        struct Run {
            platform::Event started;
            platform::Event go;
            platform::Event answered;
            // Starts with a value that no outcome produces, so the nullopt expected below must
            // have been written by the worker.
            std::optional<std::string> answer{"unset"};
        };
        auto state = std::make_shared<Run>();
        run_ = [this, state](const ortelo::RunOptions&, const ortelo::RunCallbacks& callbacks,
                             const ortelo::RunControl&) {
            state->started.set();
            state->go.wait();
            state->answer = callbacks.poi_chooser(request_);
            state->answered.set();
        };
        build();
        wait_for_probe();
        app_->folder_var.set(tk::Obj(folder_.path().string()));
        click(app_->start_btn);
        // The worker is now held at `go`, and the events handled up to here are out of the queue
        // before it is counted.
        pump_until([&] { return state->started.is_set(); });

        // The worker posts the step while this thread handles no events; the step is then queued.
        const int before = queued_events();
        state->go.set();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Only yields and never pumps: handling events here would run the step and open the
        // dialog, and the case under test would be gone.
        while (queued_events() == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_GT(queued_events(), before);
        EXPECT_FALSE(state->answered.is_set());

        app_.reset();
        if (interpreter_too) {
            interp_.reset();
        } else {
            // With the interpreter still alive the queue is worked off, so the step comes up after
            // its window has gone.
            interp_->update();
        }
        ASSERT_TRUE(state->answered.wait_for(20s));
        EXPECT_EQ(state->answer, std::nullopt);
        // The step must neither open a dialog nor count as a failed one, so the run log stays
        // silent about it.
        EXPECT_EQ(run_log_.str().find("POI dialog"), std::string::npos) << run_log_.str();
        restart();
    }
}
