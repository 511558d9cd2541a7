// Run control, feedback, filmstrip, folder choice and image count of the main window, under Xvfb.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ortelo/pipeline/process_images.hpp"
#include "ortelo/ui/filmstrip_layout.hpp"
#include "ortelo/ui/run_texts.hpp"
#include "ortelo/ui/tests/ortelo_app_fixture.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "testing/damaged_database.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/full_disk.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/refusing_folder.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/tag_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ortelo::ui::OrteloApp;
using ortelo_ui_test::OrteloAppTest;

// One run the window started, as the fake pipeline saw it.
struct RecordedRun {
    // Copies rather than references, so a test can read the options and call the callbacks from
    // threads of its own while the worker is held.
    ortelo::RunOptions options;
    ortelo::RunCallbacks callbacks;
    ortelo::RunControl control;
    std::shared_ptr<platform::Event> release = std::make_shared<platform::Event>();  // set: end the run
};

// A fake batch run that records what it was given, waits until the test releases it, then
// reports the stop when asked for one and calls done with `stats`.
class RecordingRun {
public:
    // Returns the function the window runs on its worker.
    auto function()
    {
        // The function keeps a pointer to this recorder, so the recorder has to outlive every run
        // started through it.
        return [this](const ortelo::RunOptions& options, const ortelo::RunCallbacks& callbacks,
                      const ortelo::RunControl& control) {
            auto run = std::make_shared<RecordedRun>(RecordedRun{options, callbacks, control});
            {
                // The lock covers only the insertion. Holding it during the wait below would block
                // count() and at(), and the test could never fetch the run it has to release.
                const std::lock_guard lock(mutex_);
                runs_.push_back(run);
            }
            // Holds the worker here until the test sets the event, so each test decides how long
            // the window stays in its running state.
            run->release->wait();
            // Read only after the release, so a Quit pressed at any time while the run was held is
            // still reported.
            if (control.cancel_flag->is_set()) {
                callbacks.log("warn", "Processing stopped by user.");
            }
            // The stats are read at this moment and without the lock, so a test has to fill them
            // in before it releases the run.
            callbacks.done(stats);
        };
    }
    // Returns how many runs have started.
    [[nodiscard]] std::size_t count() const
    {
        const std::lock_guard lock(mutex_);
        return runs_.size();
    }
    // Returns the run started `index`-th.
    [[nodiscard]] std::shared_ptr<RecordedRun> at(std::size_t index) const
    {
        const std::lock_guard lock(mutex_);
        return runs_.at(index);
    }

    ortelo::RunStats stats{};  // what done reports

private:
    // Guards runs_, which the window's worker fills while the test's thread reads it. It is
    // mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RecordedRun>> runs_;
};

class OrteloAppRunTest : public OrteloAppTest {
protected:
    // Builds the window with the recording run and a photo folder in folder_var, once the
    // start-up probe has written its lines.
    OrteloApp& build_recording()
    {
        // Has to come before build(), which copies run_ into the window's services; a function set
        // later would not reach the window.
        run_ = recorder_.function();
        auto& app = build();
        wait_for_probe();
        app.folder_var.set(tk::Obj(photos_.path().string()));
        return app;
    }

    // Presses Start and waits until the run has begun.
    std::shared_ptr<RecordedRun> start_run()
    {
        // The count before the click is also the index of the run about to start: with none
        // recorded yet it is 0, the wait ends at a count of 1, and at(0) is the new run.
        const auto before = recorder_.count();
        click(app_->start_btn);
        pump_until([&] { return recorder_.count() > before; });
        return recorder_.at(before);
    }

    // Releases a run and waits for the window's end-of-run step.
    void end_run(const std::shared_ptr<RecordedRun>& run)
    {
        // The wait below compares the status with the text for recorder_.stats, so those numbers
        // must be final before this call.
        run->release->set();
        pump_until([&] { return app_->status_var.str() == ortelo::ui::run_end_status(recorder_.stats); });
        // The status alone does not prove that the log is written. The text searched for is the
        // 44-character rule followed by the verdict's opening, so it matches both "COMPLETE" and
        // "COMPLETE WITH FAILURES".
        pump_until([&] { return log_text().find(std::string(44, '=') + "\n" + "  COMPLETE") != std::string::npos; });
        interp_->update();
    }

    // Returns the widgets packed in the action bar, from the left.
    std::vector<std::string> action_bar() { return tk::Obj(interp_->call_obj({"pack", "slaves", app_->_action_bar})).elements(); }

    // Returns the Pause button's caption, background and state.
    std::vector<std::string> pause_looks()
    {
        // Caption, colour and state are compared together, because the button has three looks:
        // pause, resume and the disabled countdown.
        return {tcl({app_->pause_btn, "cget", "-text"}), tcl({app_->pause_btn, "cget", "-background"}),
                tcl({app_->pause_btn, "cget", "-state"})};
    }

    // Returns the canvas item ids of the filmstrip.
    std::vector<std::string> strip_items()
    {
        return tk::Obj(interp_->call_obj({app_->_filmstrip_canvas, "find", "all"})).elements();
    }

    // Returns a grey test picture of the given size.
    static vips::VImage picture(int width, int height)
    {
        // libvips has to be started before the first image is made.
        testing_kit::start_vips();
        // A black image of three bands plus 128 gives 128 in each band, which is mid grey.
        return vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 128;
    }

    testing_kit::TempFolder photos_;
    RecordingRun recorder_;
};

// Follows one run from click to summary: the options are taken at the click, the widgets switch to
// their running state, reports from another thread reach the window, and the end-of-run step
// brings the idle buttons back.
TEST_F(OrteloAppRunTest, StartReadsTheOptionsOnceAndTheDoneStepRestoresIdle)
{
    auto& app = build_recording();
    // The blanks around the path are deliberate: the folder compared below has none, so Start must
    // trim the text.
    app.folder_var.set(tk::Obj("  " + photos_.path().string() + " "));
    app.overwrite_var.set(tk::Obj::boolean(true));
    app.continue_on_fail_var.set(tk::Obj::boolean(false));
    // Put in the log and waited for, so that the empty log after Start proves that Start clears it
    // and not that nothing was ever written.
    app._log("info", "an earlier line");
    pump_until([&] { return log_text().find("an earlier line") != std::string::npos; });
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.start_btn, app.browse_photos_btn}));

    const auto run = start_run();
    EXPECT_EQ(run->options.folder, photos_.path());
    EXPECT_TRUE(run->options.include_subfolders);
    EXPECT_TRUE(run->options.overwrite);
    EXPECT_FALSE(run->options.continue_on_fail);
    EXPECT_FALSE(run->options.poi_sweep);
    EXPECT_EQ(run->options.cache_db_path, ortelo::app_paths().user_data_dir / "geocache.db");
    // These compare the event objects and not their values. The run must hold the same events as
    // the window, or clicks on Pause and Quit would not reach it.
    EXPECT_EQ(run->control.cancel_flag, app.cancel_flag);
    EXPECT_EQ(run->control.pause_flag, app.pause_flag);
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(app.progress_var.number(), 0.0);
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.pause_btn, app.quit_btn, app.browse_photos_btn}));
    EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Pause", "#3a7bd5", "normal"}));

    // Options changed during the run do not reach it; its reports arrive in order.
    app.subfolder_var.set(tk::Obj::boolean(false));
    std::thread worker([&] {
        run->callbacks.log("info", "reading");
        run->callbacks.progress(250, 1000);
    });
    // Joined before any event is handled, so the callbacks must return without waiting for the
    // window. One that waited for the event loop would hang the test here.
    worker.join();
    pump_until([&] { return app.status_var.str() == "Processing 250 / 1000"; });
    // 250 of 1000 is 25 percent.
    EXPECT_DOUBLE_EQ(app.progress_var.number(), 25.0);
    EXPECT_TRUE(run->options.include_subfolders);

    // Three errors make the verdict a failure even though two images were updated; the checks at
    // the end depend on this mix.
    recorder_.stats.total = 4;
    recorder_.stats.updated = 2;
    recorder_.stats.errors = 3;
    end_run(run);
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.start_btn, app.browse_photos_btn}));
    EXPECT_FALSE(app.pause_flag->is_set());
    // The whole log is compared, so a leftover from before the start, a missing summary line or a
    // wrong order would all show. The fake run adds no stop line, as its cancel event is not set.
    std::string expected = "reading\n";
    for (const auto& [level, text] : ortelo::ui::run_summary_lines(recorder_.stats)) {
        expected += text + "\n";
    }
    pump_until([&] { return log_text() == expected; });
    // Each line carries its level's tag: the errors line is second to last, and a run with
    // errors is not shown as a plain success.
    EXPECT_EQ(tcl({app.log_text, "tag", "names", "11.0"}), "error");
    EXPECT_EQ(tcl({app.log_text, "tag", "names", "4.0"}), "error");
    EXPECT_EQ(tcl({app.log_text, "get", "4.0", "4.end"}), "  COMPLETE WITH FAILURES");
    EXPECT_EQ(tcl({app.log_text, "tag", "names", "6.0"}), "success");
    EXPECT_EQ(app.status_var.str(), "Complete with failures");
}

// Takes one run through pause, resume and quit, then starts a second one to show that nothing of
// the first run's flags or button looks is carried over.
TEST_F(OrteloAppRunTest, PauseResumeAndQuitWhilePausedThenAFreshStart)
{
    auto& app = build_recording();
    const auto run = start_run();
    click(app.pause_btn);
    EXPECT_TRUE(run->control.pause_flag->is_set());
    EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Resume", "#5b52d4", "normal"}));
    EXPECT_EQ(app.status_var.str(), "Paused");
    click(app.pause_btn);
    EXPECT_FALSE(run->control.pause_flag->is_set());
    EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Pause", "#3a7bd5", "normal"}));
    EXPECT_EQ(app.status_var.str(), "Resumed...");

    // Another holder's pause: the caption still says Pause, and pressing it resumes.
    run->control.pause_flag->set();
    // The click goes by the event and not by the caption. A button that trusted its "Pause"
    // caption would set the event again and leave the run paused.
    click(app.pause_btn);
    EXPECT_FALSE(run->control.pause_flag->is_set());
    EXPECT_EQ(app.status_var.str(), "Resumed...");

    click(app.pause_btn);
    // Quit is pressed while the run is paused. It has to clear the pause as well as set the stop,
    // so that the run is not left waiting in a pause with the stop unnoticed.
    click(app.quit_btn);
    EXPECT_TRUE(run->control.cancel_flag->is_set());
    EXPECT_FALSE(run->control.pause_flag->is_set());
    // Neither Start nor Pause is offered while the run is stopping, so a second run cannot be
    // started from here. Start comes back only with the end-of-run step.
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.browse_photos_btn}));
    EXPECT_EQ(app.status_var.str(), "Stopping...");
    end_run(run);
    EXPECT_NE(log_text().find("Processing stopped by user.\n"), std::string::npos);
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.start_btn, app.browse_photos_btn}));

    // The next run gets events of its own; the quit run keeps its set stop event.
    const auto next = start_run();
    // Compares the pointers. If the event were shared and merely cleared for the new run, an old
    // run still on its way out would lose its stop request.
    EXPECT_NE(next->control.cancel_flag, run->control.cancel_flag);
    EXPECT_FALSE(next->control.cancel_flag->is_set());
    EXPECT_FALSE(next->control.pause_flag->is_set());
    EXPECT_TRUE(run->control.cancel_flag->is_set());
    EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Pause", "#3a7bd5", "normal"}));
    end_run(next);
}

// Covers the countdown shown while the servers are in cooldown. It borrows the Pause button, so it
// must hand the button back in the look that fits the pause event at that time.
TEST_F(OrteloAppRunTest, CooldownCountsDownFromAnotherThreadAndKeepsAUsersPause)
{
    auto& app = build_recording();
    const auto run = start_run();
    // Each report is made on a thread of its own, as a query in the pipeline would make it. The
    // join ends the call and the update then lets the window show it.
    const auto report = [&](int seconds) {
        std::thread query([&] { run->callbacks.cooldown(seconds); });
        query.join();
        interp_->update();
    };
    for (int n : {3, 2, 1}) {
        report(n);
        // The button is disabled for the length of the countdown, so a click cannot be taken for a
        // pause or a resume of the user's own.
        EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Paused (" + std::to_string(n) + "s)", "#b87a00", "disabled"}));
        EXPECT_EQ(app.status_var.str(), "All Overpass servers in cooldown — resuming in " + std::to_string(n) + "s");
    }
    // Zero seconds is the end of the wait and not one more step of the countdown.
    report(0);
    EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Pause", "#3a7bd5", "normal"}));
    EXPECT_EQ(app.status_var.str(), "Resumed...");

    // A pause that outlives the wait is shown as a pause at its end.
    click(app.pause_btn);
    // The user's pause is already set when this countdown starts. At zero the button must show
    // "Resume", since going back to "Pause" would hide that the run is still held.
    report(5);
    report(0);
    EXPECT_EQ(pause_looks(), (std::vector<std::string>{"Resume", "#5b52d4", "normal"}));
    EXPECT_EQ(app.status_var.str(), "Paused");
    end_run(run);
}

// Log lines from the worker and from the window's own thread share one order, that of the calls.
// Were the window's calls written at once, "window 1" would land ahead of "worker 1".
TEST_F(OrteloAppRunTest, LinesKeepCallOrderAcrossThreads)
{
    auto& app = build_recording();
    const auto run = start_run();
    const auto from_worker = [&](const std::string& text) {
        std::thread worker([&] { run->callbacks.log("info", text); });
        // The join makes the order of calls certain: the next line is logged only after this one
        // has been handed over.
        worker.join();
    };
    from_worker("worker 1");
    app._log("warn", "window 1");
    EXPECT_EQ(log_text(), "");  // a call on the window's thread is deferred too
    from_worker("worker 2");
    // A level the window does not know must still give a line in its place, tagged with the name
    // as given.
    app._log("bogus", "window 2");
    pump_until([&] { return log_text() == "worker 1\nwindow 1\nworker 2\nwindow 2\n"; });
    EXPECT_EQ(tcl({app.log_text, "tag", "names", "2.0"}), "warn");
    EXPECT_EQ(tcl({app.log_text, "tag", "names", "4.0"}), "bogus");
    end_run(run);
}

// Goes through the checks made before a run starts. A refusal shows exactly one box and leaves the
// log, the buttons and the recorder as they were.
TEST_F(OrteloAppRunTest, FailedChecksShowTheirBoxAndChangeNothing)
{
    const fs::path file = photos_.path() / "file.txt";
    std::ofstream(file) << "x";
    struct Case {
        std::string folder;
        std::string exiftool;  // "" keeps the found path
        std::string title;
        std::string message;
    };
    // The first three fail on the folder: blank text, a missing path, and a path that is a file.
    // The last has a good folder, so that the check of the ExifTool path is the one that refuses.
    const Case cases[] = {
        {"   ", "", "Error", "Please select a valid folder."},
        {(photos_.path() / "missing").string(), "", "Error", "Please select a valid folder."},
        {file.string(), "", "Error", "Please select a valid folder."},
        {photos_.path().string(), "/nonexistent/exiftool", "Invalid exiftool",
         "The exiftool path is not valid:\n/nonexistent/exiftool"},
    };
    auto& app = build_recording();
    // A line already in the log shows that a refused start does not clear it, as a real start
    // would.
    app._log("info", "kept");
    pump_until([&] { return log_text().find("kept\n") != std::string::npos; });
    const std::string log_before = log_text();
    const auto found = app.exiftool_var.str();
    for (const auto& c : cases) {
        app.folder_var.set(tk::Obj(c.folder));
        // Cases without a path of their own get the found one back, so an earlier bad path cannot
        // cause their failure. The blanks around a bad path must be missing from the message.
        app.exiftool_var.set(tk::Obj(c.exiftool.empty() ? found : "  " + c.exiftool + " "));
        const auto shown = dialogs_.shown().size();
        click(app.start_btn);
        // An assertion that ends the test, because the checks below read the last box and need one
        // to exist.
        ASSERT_EQ(dialogs_.shown().size(), shown + 1) << c.folder;
        EXPECT_EQ(dialogs_.shown().back().kind, "error");
        EXPECT_EQ(dialogs_.shown().back().title, c.title);
        EXPECT_EQ(dialogs_.shown().back().message, c.message);
        EXPECT_EQ(log_text(), log_before);
        EXPECT_EQ(action_bar(), (std::vector<std::string>{app.start_btn, app.browse_photos_btn}));
    }
    EXPECT_EQ(recorder_.count(), 0U);
}

// Start needs at least one of the three jobs. With none chosen it gives an information box instead
// of an error and keeps the idle buttons; choosing one then lets the same window start.
TEST_F(OrteloAppRunTest, EveryJobBoxOffSaysThereIsNothingToDoAndStartsNothing)
{
    auto& app = build_recording();
    app.folder_var.set(tk::Obj(photos_.path().string()));
    app.tag_location_var.set(tk::Obj::boolean(false));
    app.poi_sweep_var.set(tk::Obj::boolean(false));
    app.ai_analyze_var.set(tk::Obj::boolean(false));
    const auto shown = dialogs_.shown().size();
    click(app.start_btn);
    ASSERT_EQ(dialogs_.shown().size(), shown + 1);
    EXPECT_EQ(dialogs_.shown().back().kind, "info");
    EXPECT_EQ(dialogs_.shown().back().title, "Nothing to do");
    EXPECT_NE(dialogs_.shown().back().message.find("\"Tag country, city and subregion\""), std::string::npos);
    EXPECT_EQ(recorder_.count(), 0U);
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.start_btn, app.browse_photos_btn}));

    // One box is enough to start.
    app.ai_analyze_var.set(tk::Obj::boolean(true));
    const auto run = start_run();
    // The number of boxes is the same as after the refusal, so this start asked nothing more.
    EXPECT_EQ(dialogs_.shown().size(), shown + 1);
    EXPECT_FALSE(run->options.tag_location);
    EXPECT_TRUE(run->options.ai_analyze);
    end_run(run);
}

TEST_F(OrteloAppRunTest, NoExiftoolFoundAtStartIsRequired)
{
    run_ = recorder_.function();
    // build_recording() always builds with ExifTool found, so the recording run is set by hand
    // here and the window is built with a finder that reports nothing.
    auto& app = build(false);
    app.folder_var.set(tk::Obj(photos_.path().string()));
    click(app.start_btn);
    EXPECT_EQ(dialogs_.shown().back().title, "exiftool required");
    EXPECT_EQ(dialogs_.shown().back().message, "Use the Browse button to locate exiftool.\n"
                                                "Or install the Debian package libimage-exiftool-perl "
                                                "(sudo apt-get install libimage-exiftool-perl).");
    EXPECT_EQ(recorder_.count(), 0U);
}

// Checks the strip against the layout function the window should agree with, then checks that
// hiding it stops the scroll, frees its images and resets its position.
TEST_F(OrteloAppRunTest, FilmstripLaysOutFramesAndEmptiesWhenHidden)
{
    auto& app = build_recording();
    // This phase swaps the log for the strip. The update after it gives the canvas a real height,
    // on which the size of each thumbnail depends.
    app._on_phase("gps_read");
    interp_->update();  // the strip laid out
    // The flag picks the frame's colour: true gives the green and false the grey checked below.
    app._on_thumbnail("a.jpg", picture(300, 200), true);
    app._on_thumbnail("b.jpg", picture(200, 300), false);
    pump_until([&] { return app._filmstrip_items.size() == 2; });
    // Tk names the geometry manager of a widget that is on show and gives an empty text for one
    // that is not managed, so this pair says that the strip has taken the log's place.
    EXPECT_EQ(tcl({"winfo", "manager", app._filmstrip_card}), "pack");
    EXPECT_EQ(tcl({"winfo", "manager", app._log_card}), "");

    const int height = std::stoi(tcl({"winfo", "height", app._filmstrip_canvas}));
    const auto first = ortelo::ui::place_thumbnail(height, 300, 200, ortelo::ui::FILMSTRIP_GAP);
    // Each thumbnail starts where the one before ended: the first begins at the gap, the second at
    // the first one's total width.
    const auto second = ortelo::ui::place_thumbnail(height, 200, 300, first.total_width);
    const auto coords = [&](const std::string& id) { return tcl({app._filmstrip_canvas, "coords", id}); };
    const auto& [frame1, image1] = app._filmstrip_items[0];
    const auto& [frame2, image2] = app._filmstrip_items[1];
    // Tk reports canvas coordinates as decimal numbers, hence the ".0" after each whole number.
    EXPECT_EQ(coords(frame1), fmt::format("{}.0 {}.0 {}.0 {}.0", first.frame_left, first.frame_top, first.frame_right,
                                          first.frame_bottom));
    EXPECT_EQ(coords(image1), fmt::format("{}.0 {}.0", first.centre_x, first.cy));
    EXPECT_EQ(coords(frame2), fmt::format("{}.0 {}.0 {}.0 {}.0", second.frame_left, second.frame_top,
                                          second.frame_right, second.frame_bottom));
    EXPECT_EQ(tcl({app._filmstrip_canvas, "itemcget", frame1, "-outline"}), "#1a8a52");
    EXPECT_EQ(tcl({app._filmstrip_canvas, "itemcget", frame2, "-outline"}), "#555555");
    EXPECT_EQ(tcl({"image", "width", app._filmstrip_photos[0].name()}), std::to_string(first.width));
    EXPECT_EQ(tcl({"image", "height", app._filmstrip_photos[0].name()}), std::to_string(first.height));
    EXPECT_EQ(tcl({app._filmstrip_canvas, "cget", "-scrollregion"}),
              fmt::format("0 0 {} {}", second.total_width, second.canvas_height));

    // Enough thumbnails to pass the canvas's width start the scroll; hiding cancels it.
    for (int i = 0; i < 4; ++i) {
        app._on_thumbnail("c.jpg", picture(300, 200), true);
    }
    pump_until([&] { return app._filmstrip_items.size() == 6; });
    // Six thumbnails are now wider than the canvas. Without a pending scroll step the cancel
    // checked below would prove nothing, so the test ends here if there is none.
    ASSERT_TRUE(app._filmstrip_anim_id.has_value());
    EXPECT_GT(app._filmstrip_target_x, 0.0);
    // Noted before the strip is hidden, because hiding it empties the list the name comes from.
    const auto image_name = app._filmstrip_photos[0].name();
    app._on_phase("processing");
    interp_->update();
    EXPECT_FALSE(app._filmstrip_anim_id.has_value());
    EXPECT_TRUE(app._filmstrip_photos.empty());
    EXPECT_TRUE(strip_items().empty());
    // Removing a canvas item does not delete the Tk image it showed. The image must be gone from
    // the interpreter's own list as well, or every run would leave its thumbnails in memory;
    // lsearch gives -1 for a name it cannot find.
    EXPECT_EQ(tcl({"lsearch", "-exact", tk::Obj(interp_->call_obj({"image", "names"})), image_name}), "-1");
    EXPECT_EQ(tcl({"winfo", "manager", app._log_card}), "pack");
    const double offset = app._filmstrip_x;
    // Gives a scroll step that was not cancelled the time to fire; it would move the offset
    // compared below.
    pump_past(60ms);
    EXPECT_EQ(app._filmstrip_x, offset);

    // A second showing starts empty at offset 0.
    app._on_phase("gps_read");
    interp_->update();
    EXPECT_EQ(app._filmstrip_x, 0.0);
    app._on_thumbnail("a.jpg", picture(300, 200), true);
    pump_until([&] { return app._filmstrip_items.size() == 1; });
    EXPECT_EQ(coords(app._filmstrip_items[0].first), coords(frame1));
}

// A long folder must not keep one image per photo in memory. Thumbnails that have scrolled out of
// reach are dropped, while the scroll width goes on growing as if they were all there.
TEST_F(OrteloAppRunTest, StripKeepsOnlyWhatCanStillShow)
{
    auto& app = build_recording();
    app._on_phase("gps_read");
    interp_->update();
    const int screen = std::stoi(tcl({"winfo", "screenwidth", "."}));
    const auto thumb = picture(300, 200);
    for (int i = 0; i < 40; ++i) {
        app._on_thumbnail("p.jpg", thumb, true);
    }
    // Each kept thumbnail has two canvas items, its frame and its image, so the counts agree only
    // when dropped thumbnails have lost both.
    pump_until([&] { return !app._filmstrip_photos.empty() && strip_items().size() == 2 * app._filmstrip_items.size(); });
    interp_->update();
    const int height = std::stoi(tcl({"winfo", "height", app._filmstrip_canvas}));
    // Placed at offset 0, the total width is the room one picture takes, gap included. All 40 have
    // the same size, so this is the step between them.
    const auto place = ortelo::ui::place_thumbnail(height, 300, 200, 0);
    const int step = place.total_width;
    EXPECT_LT(app._filmstrip_photos.size(), 40U);
    // The quotient is rounded down and the two extra places allow for thumbnails cut off at the
    // edges. With a screen of 1280 and a step of 200, for example, at most 6 + 2 = 8 may be kept.
    EXPECT_LE(static_cast<int>(app._filmstrip_photos.size()), screen / step + 2);
    // The strip's scroll width still counts every thumbnail.
    EXPECT_EQ(tcl({app._filmstrip_canvas, "cget", "-scrollregion"}),
              fmt::format("0 0 {} {}", ortelo::ui::FILMSTRIP_GAP + 40 * step, place.canvas_height));
}

// Two counts overlap here, and the older one ends last. Its result must not replace the newer one,
// in the status line or in the stored count.
TEST_F(OrteloAppRunTest, BrowseCountsTheNewestChoiceOnly)
{
    platform::Event release_first;
    platform::Event first_listed;
    // Stands in for the disk, so the folders need not exist. It gives five images for "first" and
    // three for any other folder, each with a text file that must not be counted, and it holds
    // back "first" until the test releases it.
    lister_ = [&](const fs::path& folder) {
        std::vector<ortelo::DirectoryEntry> entries;
        const int n = folder.filename() == "first" ? 5 : 3;
        for (int i = 0; i < n; ++i) {
            entries.push_back({"p" + std::to_string(i) + ".JPG", true, false});
        }
        entries.push_back({"notes.txt", true, false});
        if (folder.filename() == "first") {
            release_first.wait();
            first_listed.set();
        }
        return entries;
    };
    auto& app = build_recording();
    // No path is the answer of a cancelled dialog.
    dialogs_.answer_path(std::nullopt);
    click(app.browse_btn);
    EXPECT_EQ(dialogs_.shown().back().kind, "directory");
    EXPECT_EQ(dialogs_.shown().back().title, "Select image folder");
    EXPECT_EQ(app.folder_var.str(), photos_.path().string());  // cancelled: unchanged

    dialogs_.answer_path("/photos/first");
    click(app.browse_btn);
    EXPECT_EQ(app.folder_var.str(), "/photos/first");
    dialogs_.answer_path("/photos/second");
    click(app.browse_btn);
    // This arrives while the first count is still blocked, so a new count neither waits for the
    // old one nor runs on the window's thread.
    pump_until([&] { return app.status_var.str() == "3 images found"; });
    EXPECT_EQ(app.image_count(), 3);
    release_first.set();
    // Waits until the old listing has really gone on; the pump after it then gives the late result
    // time to reach the window. Without both, the unchanged count could just mean that nothing had
    // arrived yet.
    first_listed.wait();
    pump_past(100ms);
    EXPECT_EQ(app.status_var.str(), "3 images found");
    EXPECT_EQ(app.image_count(), 3);
}

// The count shown to the user leaves out a folder that cannot be listed and still takes in its
// neighbours.
TEST_F(OrteloAppRunTest, CountGoesOnPastAnUnreadableSubfolder)
{
    lister_ = [](const fs::path& folder) -> std::vector<ortelo::DirectoryEntry> {
        if (folder.filename() == "locked") {
            throw fs::filesystem_error("cannot list", folder, std::make_error_code(std::errc::permission_denied));
        }
        if (folder.filename() == "top") {
            // The two flags mark an entry as a file or as a folder. The count is a.jpg here plus
            // b.dng and c.heic in "open", which makes 3; "locked" throws and adds none.
            return {{"locked", false, true}, {"open", false, true}, {"a.jpg", true, false}};
        }
        return {{"b.dng", true, false}, {"c.heic", true, false}};
    };
    auto& app = build_recording();
    dialogs_.answer_path("/photos/top");
    click(app.browse_btn);
    pump_until([&] { return app.status_var.str() == "3 images found"; });
}

// Pins the limit of the cost warning: 999 images pass without a question and 1000 ask. The
// question comes only when the box is ticked, and a "no" clears it again.
TEST_F(OrteloAppRunTest, AiWarningFromAThousandImages)
{
    int files = 0;
    // Reads the number through a reference, so each browse gives a folder of a new size without
    // building the window again.
    lister_ = [&files](const fs::path&) {
        std::vector<ortelo::DirectoryEntry> entries;
        for (int i = 0; i < files; ++i) {
            entries.push_back({"p" + std::to_string(i) + ".jpg", true, false});
        }
        return entries;
    };
    auto& app = build_recording();
    const auto browse = [&](int n, const std::string& shown) {
        files = n;
        dialogs_.answer_path("/photos/many");
        click(app.browse_btn);
        // The warning goes by the finished count, so the box may be clicked only once the status
        // line shows the number.
        pump_until([&] { return app.status_var.str() == shown; });
    };
    browse(999, "999 images found");
    click(app.ai_check);
    EXPECT_TRUE(app.ai_analyze_var.boolean());
    // The folder dialog is recorded too, so the list is not empty here. What matters is that the
    // last box shown is not the warning.
    EXPECT_TRUE(dialogs_.shown().empty() || dialogs_.shown().back().title != "AI Cost Warning");
    click(app.ai_check);  // clearing never asks
    EXPECT_FALSE(app.ai_analyze_var.boolean());

    // From a thousand on, the number is shown with a separator.
    browse(1000, "1,000 images found");
    dialogs_.answer_yes_no(false);
    click(app.ai_check);
    EXPECT_EQ(dialogs_.shown().back().kind, "yes_no_warning");
    EXPECT_EQ(dialogs_.shown().back().title, "AI Cost Warning");
    EXPECT_EQ(dialogs_.shown().back().message, ortelo::ui::ai_warning_text(1000));
    EXPECT_FALSE(app.ai_analyze_var.boolean());
    dialogs_.answer_yes_no(true);
    click(app.ai_check);
    EXPECT_TRUE(app.ai_analyze_var.boolean());
    // The box is ticked at this point, so the next click clears it, and the number of boxes must
    // stay the same even with 1000 images counted.
    const auto asked = dialogs_.shown().size();
    click(app.ai_check);
    EXPECT_EQ(dialogs_.shown().size(), asked);

    // A typed path keeps the Browse folder's count.
    app.folder_var.set(tk::Obj("/elsewhere"));
    EXPECT_EQ(app.image_count(), 1000);
}

// The window can be closed while its worker is still in a run. Reports that come afterwards must
// be dropped without touching it; the test has no checks of its own and passes when none of these
// calls crashes or hangs.
TEST_F(OrteloAppRunTest, AWindowGoneBeforeItsWorkerReportsIsLeftAlone)
{
    build_recording();
    const auto run = start_run();
    // The run is still held at this point, so its callbacks outlive the window they were made for.
    app_.reset();
    std::thread worker([&] {
        run->callbacks.log("info", "late");
        run->callbacks.progress(1, 2);
        run->callbacks.phase("gps_read");
        run->callbacks.thumbnail("a.jpg", picture(30, 20), true);
        run->callbacks.cooldown(3);
    });
    worker.join();
    run->release->set();  // the fake run then calls done
    pump_past(50ms);
    interp_->update();
}

// A whole run from the window on fixture photos with the real ExifTool and a fake Nominatim.
class OrteloAppRealRunTest : public OrteloAppRunTest {
protected:
    void SetUp() override
    {
        OrteloAppRunTest::SetUp();
        // Every reverse lookup gets the same address in Turku, so the tags to expect are known and
        // no request leaves the machine.
        nominatim_service_.on("GET", "/reverse", [](const testing_kit::FakeRequest&) {
            return testing_kit::FakeResponse::text(
                nlohmann::json{{"address",
                                {{"city", "Turku"}, {"state", "Southwest Finland"}, {"country", "Finland"},
                                 {"country_code", "fi"}}}}
                    .dump());
        });
        ::setenv("ORTELO_NOMINATIM_URL", nominatim_service_.base_url().c_str(), 1);
    }
    // The variable belongs to the whole process, so it is taken away again or later tests would be
    // sent to a service that has gone.
    void TearDown() override
    {
        ::unsetenv("ORTELO_NOMINATIM_URL");
        OrteloAppRunTest::TearDown();
    }

    // Runs the real pipeline with its "processing" phase held until the test lets it go, and
    // with `before` run on the worker first.
    void use_real_run(std::function<void()> before = {})
    {
        // Like any run function it has to be set before build(). The callbacks are copied so that
        // only the phase report is replaced; log, progress and the others go straight to the
        // window.
        run_ = [this, before](const ortelo::RunOptions& options, const ortelo::RunCallbacks& callbacks,
                              const ortelo::RunControl& control) {
            if (before) {
                before();
            }
            ortelo::RunCallbacks held = callbacks;
            held.phase = [this, forward = callbacks.phase](const std::string& phase) {
                // The wait is on the worker, so the window goes on handling events. The phase is
                // passed on only afterwards, which keeps the strip on show for the test to look
                // at. A test with no interest in this point sets proceed_ before it starts the
                // run.
                if (phase == "processing") {
                    at_processing_.set();
                    proceed_.wait();
                }
                forward(phase);
            };
            ortelo::RunEnvironment environment;
            // The pool is looked up when the run starts and not when this function is set, since
            // build() may be what creates it.
            environment.overpass_pool = &*pool_;
            ortelo::process_images(options, held, control, environment);
        };
    }

    // Handles events until the run's summary is whole: its closing rule follows the verdict.
    void wait_for_summary()
    {
        // The log is written piece by piece, so finding the verdict is not enough. The search for
        // the closing rule starts at the verdict, which keeps the rule above it from being taken
        // for the one below.
        pump_until([&] {
            const std::string text = log_text();
            const auto verdict = text.find("  COMPLETE");
            return verdict != std::string::npos && text.find(std::string(44, '='), verdict) != std::string::npos;
        });
        interp_->update();
    }

    // Makes one.jpg, two.jpg and three.jpg in the photo folder, all taken in Turku; returns them.
    std::vector<fs::path> make_turku_photos()
    {
        std::vector<fs::path> photos;
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
            testing_kit::PhotoSpec spec;
            // All three share one position, so they fall into the same cluster and succeed or fail
            // together.
            spec.gps = testing_kit::GpsPosition{60.4518, 22.2666};
            photos.push_back(testing_kit::make_photo(photos_.path(), name, spec));
        }
        return photos;
    }

    testing_kit::FakeHttpService nominatim_service_;
    platform::Event at_processing_;
    platform::Event proceed_;
};

// The path with nothing going wrong: real photos, the real pipeline and the tags read back from
// the files, with one stop in the middle to look at the strip.
TEST_F(OrteloAppRealRunTest, RunsAFolderFromStartToSummary)
{
    const std::vector<fs::path> photos = make_turku_photos();
    use_real_run();
    build();
    app_->folder_var.set(tk::Obj(photos_.path().string()));
    click(app_->start_btn);
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app_->pause_btn, app_->quit_btn, app_->browse_photos_btn}));

    // The strip during the GPS read: one thumbnail (the first of every 20), framed green.
    pump_until([&] { return at_processing_.is_set() && app_->_filmstrip_items.size() == 1; });
    EXPECT_EQ(tcl({"winfo", "manager", app_->_filmstrip_card}), "pack");
    EXPECT_EQ(tcl({app_->_filmstrip_canvas, "itemcget", app_->_filmstrip_items[0].first, "-outline"}), "#1a8a52");
    // Lets the worker go on to the phase that hides the strip and writes the tags.
    proceed_.set();

    pump_until([&] { return app_->status_var.str() == "Done"; });
    // Status and log are waited for one after the other, as the status may change before the last
    // lines are in the log.
    pump_until([&] { return log_text().find("  Updated:          3\n") != std::string::npos; });
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app_->start_btn, app_->browse_photos_btn}));
    EXPECT_EQ(tcl({"winfo", "manager", app_->_log_card}), "pack");
    EXPECT_DOUBLE_EQ(app_->progress_var.number(), 100.0);
    for (const auto& photo : photos) {
        // Read back from the file itself, which proves the write and not just the count in the
        // summary.
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Turku") << photo;
        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:Country"), "Finland") << photo;
    }
}

// Each refusal is a test of its own, so a full disk that cannot be mounted skips only itself.
class OrteloAppRefusedWriteTest : public OrteloAppRealRunTest,
                                  public ::testing::WithParamInterface<testing_kit::Refusal> {};

// The same run against two kinds of folder that refuse writes. The location is found, so only the
// writing fails, and the log must give the reason in plain words.
TEST_P(OrteloAppRefusedWriteTest, WritesRefusedByAReadOnlyFolderOrAFullDiskAreCountedAndExplained)
{
    proceed_.set();
    use_real_run();
    build();
    const bool full = GetParam() == testing_kit::Refusal::full;
    testing_kit::RefusingFolder refusing{photos_.path(), GetParam()};
    // A full disk may be impossible to set up on this machine; the case is then skipped with the
    // reason and does not fail.
    if (!refusing.available()) {
        GTEST_SKIP() << refusing.failure();
    }
    // The order matters: the photos must be written while the folder still accepts files, and the
    // refusal is switched on only after that.
    const std::vector<fs::path> photos = make_turku_photos();
    refusing.refuse();
    app_->folder_var.set(tk::Obj(photos_.path().string()));
    click(app_->start_btn);
    wait_for_summary();

    // The status line reads as the verdict does, never "Done".
    EXPECT_EQ(app_->status_var.str(), "Complete with failures");
    const std::string log = log_text();
    const std::string plain = full ? "The disk that holds the folder is full, so the photo cannot be written: "
                                   : "The folder is read-only, so the photo cannot be written: ";
    // The three photos are reported as one batch, with the plain reason first and the folder after
    // it.
    EXPECT_NE(log.find("  Batch failed for 3 file(s): " + plain + photos_.path().string() + " — "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  COMPLETE WITH FAILURES\n  Total images:     3\n  Updated:          0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  Write failed:     3\n"), std::string::npos) << log;
    // The line break makes this match the plain verdict only; without it the text would also be
    // found in "COMPLETE WITH FAILURES".
    EXPECT_EQ(log.find("  COMPLETE\n"), std::string::npos) << log;
    // Tk returns the position of the match as line and character, which the tag query below takes
    // as it is.
    const std::string at = tcl({app_->log_text, "search", "  COMPLETE WITH FAILURES", "1.0"});
    EXPECT_EQ(tcl({app_->log_text, "tag", "names", at}), "error");
    for (const auto& photo : photos) {
        // No value at all means that the tag is absent, so the refused write left no city in the
        // photo.
        EXPECT_FALSE(testing_kit::read_tag(photo, "IPTC:City")) << photo;
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, OrteloAppRefusedWriteTest,
                         ::testing::Values(testing_kit::Refusal::full, testing_kit::Refusal::read_only),
                         [](const auto& info) { return testing_kit::refusal_test_name(info.param); });

// The store opens normally and is locked only afterwards, so the run itself goes on and it is the
// cluster that fails. Compare the test below, where the store cannot be opened at all.
TEST_F(OrteloAppRealRunTest, ClustersFailingOnAStoreAnotherProgramHoldsNameItAndTheStatusAgreesWithTheVerdict)
{
    const std::vector<fs::path> photos = make_turku_photos();
    const fs::path store = ortelo::geocache_db_path();
    use_real_run();
    build();
    app_->folder_var.set(tk::Obj(photos_.path().string()));
    click(app_->start_btn);
    // The run has opened its store; another program then takes its write lock and keeps it.
    pump_until([&] { return at_processing_.is_set(); });
    SQLite::Database other{store.string(), SQLite::OPEN_READWRITE};
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take none before its first
    // write, and the run would not be disturbed.
    other.exec("BEGIN IMMEDIATE");
    proceed_.set();
    wait_for_summary();
    // Given back only after the summary is whole, so the lock lasts through all the tries the run
    // makes.
    other.exec("ROLLBACK");

    const std::string log = log_text();
    EXPECT_NE(log.find("  Cluster 1 failed: The file \"" + store.string() +
                       "\" is locked by another program that is using it.\n"),
              std::string::npos)
        << log;
    // SQLite's own wording must not reach the user; the line above names the file and the cause
    // instead.
    EXPECT_EQ(log.find("database is locked"), std::string::npos) << log;
    EXPECT_NE(log.find("  COMPLETE WITH FAILURES\n  Total images:     3\n  Updated:          0\n"), std::string::npos)
        << log;
    // One failed cluster counts each of its photos: three photos, three errors.
    EXPECT_NE(log.find("  Errors:           3\n"), std::string::npos) << log;
    EXPECT_EQ(app_->status_var.str(), "Complete with failures");
    for (const auto& photo : photos) {
        EXPECT_FALSE(testing_kit::read_tag(photo, "IPTC:City")) << photo;
    }
}

// The store is damaged, locked or out of disk room before the run opens it. Each case must end as
// a failed run with its own reason, and the file must be left alone because it also holds places
// the user entered.
TEST_F(OrteloAppRealRunTest, ARunWhoseLocationStoreCannotBeOpenedIsShownAsFailedAndTheStoreIsKept)
{
    testing_kit::PhotoSpec spec;
    spec.gps = testing_kit::GpsPosition{60.4518, 22.2666};
    const fs::path photo = testing_kit::make_photo(photos_.path(), "one.jpg", spec);
    const fs::path store = ortelo::geocache_db_path();
    struct Case {
        const char* name;
        std::function<void()> prepare;  // makes the store unusable
        std::string reason;             // what the failure line says after "Processing failed: "
    };
    const std::string quoted = "\"" + store.string() + "\"";
    const Case cases[] = {
        {"garbage", [&] { testing_kit::write_damaged_database(store, testing_kit::Damage::garbage); },
         "the location store cannot be opened. The file " + quoted +
             " is damaged (file is not a database). It was left as it is, since it holds your custom places."},
        {"malformed", [&] { testing_kit::write_damaged_database(store, testing_kit::Damage::malformed); },
         "the location store cannot be opened. The file " + quoted +
             " is damaged (database disk image is malformed). It was left as it is, since it holds your custom "
             "places."},
        {"locked", [&] { ortelo::GeoCache{store}.close(); },
         "the location store cannot be opened. The file " + quoted +
             " is locked by another program that is using it."},
        {"full", [&] { fs::create_directories(store.parent_path()); },
         "the location store cannot be opened. The disk that holds " + quoted + " is full"},
        // A really full data folder where the store's shared-memory index cannot be made: SQLite
        // says only "disk I/O error".
        {"no room for the index", [&] { fs::create_directories(store.parent_path()); },
         "the location store cannot be opened. The disk that holds " + quoted + " is full (disk I/O error)."},
    };
    proceed_.set();
    use_real_run();
    build();
    for (const Case& c : cases) {
        // The empty suffix is the store itself, the others are SQLite's write-ahead log and
        // shared-memory files. All three go, so that no case meets what the one before it left
        // behind.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(store.string() + suffix);
        }
        c.prepare();
        // Stays empty when the case has made no store yet, as in the two cases of a full disk. The
        // comparison of contents below is then left out.
        const std::string before = fs::exists(store) ? testing_kit::read_file(store) : std::string{};
        // Declared outside the branches so that the chosen hindrance lasts for the whole run; at
        // most one of the three is set in a case.
        std::optional<testing_kit::DatabaseHold> hold;
        std::optional<testing_kit::FullDisk> full;
        std::optional<testing_kit::FullFilesystem> filled;
        if (std::string{c.name} == "locked") {
            hold.emplace(store);
        } else if (std::string{c.name} == "full") {
            full.emplace(store.parent_path());
        } else if (std::string{c.name} == "no room for the index") {
            filled.emplace(store.parent_path());
            if (!filled->available()) {
                // Leaves the whole test and not just this case. As it is the last in the table,
                // the others have been checked by then.
                GTEST_SKIP() << filled->failure();
            }
            // Creates the store while there is still room. The file then exists when the disk is
            // filled, and what cannot be made is the index beside it.
            ortelo::GeoCache{store}.close();
            filled->fill();
        }
        app_->folder_var.set(tk::Obj(photos_.path().string()));
        click(app_->start_btn);
        // The summary is whole once its closing rule follows its counts.
        pump_until([&] {
            // wait_for_summary() looks for "  COMPLETE", which a failed run never writes, so this
            // waits for the counts and for the rule that follows them.
            const std::string text = log_text();
            const auto total = text.find("  Total images:");
            return total != std::string::npos && text.find(std::string(44, '='), total) != std::string::npos;
        });
        // The lock and the full disk are lifted before the store is read for the comparison.
        hold.reset();
        full.reset();
        interp_->update();

        const std::string log = log_text();
        EXPECT_NE(log.find("Processing failed: " + c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find("  PROCESSING FAILED\n  Total images:"), std::string::npos) << c.name << "\n" << log;
        // A run that never got its store must not be called complete, not even with failures.
        EXPECT_EQ(log.find("  COMPLETE"), std::string::npos) << c.name << "\n" << log;
        const std::string at = tcl({app_->log_text, "search", "  PROCESSING FAILED", "1.0"});
        EXPECT_EQ(tcl({app_->log_text, "tag", "names", at}), "error") << c.name;
        EXPECT_EQ(app_->status_var.str(), "Processing failed") << c.name;
        // The store holds the user's custom places: never replaced, never moved.
        if (!before.empty()) {
            EXPECT_EQ(testing_kit::read_file(store), before) << c.name;
        }
        for (const auto& entry : fs::directory_iterator(store.parent_path())) {
            // The final dot matters: it catches a copy or a renamed store such as
            // "geocache.db.bak", but not SQLite's own "geocache.db-wal".
            EXPECT_EQ(entry.path().filename().string().find("geocache.db."), std::string::npos)
                << c.name << " " << entry.path();
        }
        EXPECT_FALSE(testing_kit::read_tag(photo, "IPTC:City")) << c.name;
    }
}

// The folder passes the check at Start and is gone when the pipeline looks at it. The run must
// still come to its end and give the window its idle buttons back.
TEST_F(OrteloAppRealRunTest, AFolderThatVanishesAfterStartStillEndsIdle)
{
    const fs::path folder = photos_.path() / "going";
    fs::create_directories(folder);
    platform::Event removed;
    proceed_.set();
    // Keeps the worker waiting ahead of the pipeline until the folder is deleted. Without this the
    // pipeline might read the folder first, and the test would depend on timing.
    use_real_run([&removed] { removed.wait(); });
    auto& app = build();
    app.folder_var.set(tk::Obj(folder.string()));
    click(app.start_btn);
    fs::remove_all(folder);
    removed.set();
    pump_until([&] { return app.status_var.str() == "Done"; });
    EXPECT_EQ(action_bar(), (std::vector<std::string>{app.start_btn, app.browse_photos_btn}));
}

TEST_F(OrteloAppRunTest, StatusBarShowsEveryEndpointAtTheStartingSize)
{
    // Made before build(), which puts in its two test endpoints only when there is no pool yet.
    make_pool(ortelo::default_overpass_endpoints());
    build();
    interp_->update();
    // The width the bar asks for, not the width it was given. A bar that is too wide would be cut
    // off by the window, and only the requested width shows that.
    const int bar = std::stoi(tcl({"winfo", "reqwidth", app_->_statusbar}));
    const int window = std::stoi(tcl({"winfo", "width", "."}));
    EXPECT_EQ(window, 780);
    EXPECT_LE(bar, window);
    // A long host is cut short; its tooltip names it whole.
    EXPECT_EQ(tcl({app_->_statusbar + ".item3.name", "cget", "-text"}), "overpass.openstreetm… (GB/IE)");
}

} // namespace
