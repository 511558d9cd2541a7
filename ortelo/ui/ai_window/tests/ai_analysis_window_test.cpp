// The AI analysis window's layout and lifecycle under Xvfb: size rule, Pause, "Quit AI", the
// finish and the view the run's hand-over watches.

#include "ortelo/ui/ai_window/tests/ai_window_test_support.hpp"

#include "ortelo/core/palette.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/screen_fit.hpp"
#include "tk/testing/top_windows.hpp"

#include <algorithm>
#include <cstdlib>

namespace ortelo_ai_window_test {
namespace {

using namespace std::chrono_literals;

// Returns the words of a Tcl list result.
std::vector<std::string> words(const std::string& list)
{
    // Parsing as a Tcl list keeps an element together when it is braced or holds blanks, which
    // splitting at blanks would not.
    return tk::Obj(list).elements();
}

TEST_F(AiWindowTest, TheSizeFollowsTheAgentCount)
{
    struct Case {
        double setting;
        int columns;
        std::string geometry;  // as requested
        std::string minsize;
    };
    // The agent count is held between 1 and 10, so 0 gives one column and 12 gives ten. The
    // requested width is 340 a column plus 40, but at least 400; the minimum width is 280 a
    // column, but at least 600. Three agents thus give 3 * 340 + 40 = 1060 and 3 * 280 = 840.
    const std::vector<Case> cases{
        {0, 1, "400x920", "600 700"},  {1, 1, "400x920", "600 700"},    {2, 2, "720x920", "600 700"},
        {3, 3, "1060x920", "840 700"}, {6, 6, "2080x920", "1680 700"}, {12, 10, "3440x920", "2800 700"},
    };
    const int screen_w = std::stoi(call({"winfo", "screenwidth", "."}));
    const int screen_h = std::stoi(call({"winfo", "screenheight", "."}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        auto& window = build({}, c.setting);
        EXPECT_EQ(window._num_workers, c.columns);
        // Row 2 is the NEXT row; its grid holds one card per column.
        EXPECT_EQ(words(call({"grid", "slaves", window._row_frames[2]})).size(), static_cast<std::size_t>(c.columns));
        // Both sizes are cut to the screen.
        const auto least = words(c.minsize);
        const int least_w = std::min(std::stoi(least[0]), screen_w);
        EXPECT_EQ(call({"wm", "minsize", window.path}),
                  std::to_string(least_w) + " " + std::to_string(std::min(std::stoi(least[1]), screen_h)));
        // Tk answers in the form WIDTHxHEIGHT+X+Y; the part before the first "+" is the size.
        const std::string geometry = call({"wm", "geometry", window.path});
        // The requested width, or the minimum where that is larger, at most the screen's.
        const int requested = std::min(std::stoi(c.geometry), screen_w);
        // With one agent the requested 400 lies below the minimum of 600, so a wide enough screen
        // shows 600.
        const int shown = std::max(requested, least_w);
        EXPECT_EQ(geometry.substr(0, geometry.find('+')),
                  std::to_string(shown) + "x" + std::to_string(std::min(920, screen_h)))
            << geometry;
        window_.reset();
    }
}

TEST_F(AiWindowTest, OnASmallScreenEveryButtonOfTheWindowLiesOnTheScreen)
{
    // A 1366 x 768 screen of its own, with a fresh interpreter there.
    window_.reset();
    // The window goes before the interpreter that holds its widgets.
    interp_.reset();
    // Must exist before the new interpreter is made, which opens its main window on this screen.
    const tk::testing::DisplayedScreen screen{1366, 768, 30s};
    interp_.emplace();
    // The earlier reporter went with the old interpreter, so errors in callbacks would not reach
    // errors_ without this.
    interp_->set_error_reporter([this](std::string_view message) { errors_.emplace_back(message); });
    // Returns whether the label shows its whole text: no line past its edge, none below its bottom.
    const auto whole = [this](const std::string& label) {
        // The requested size is what the text needs and the other is what the layout gave; a label
        // that needs more than it got is cut off.
        return std::stoi(call({"winfo", "reqwidth", label})) <= std::stoi(call({"winfo", "width", label})) &&
               std::stoi(call({"winfo", "reqheight", label})) <= std::stoi(call({"winfo", "height", label}));
    };
    // Long enough to need several lines, which puts the layout of the notice under strain on a low
    // screen.
    const std::string refusal = "The folder is read-only, so the photo cannot be written: /photos — Error: Error "
                                "creating file: /photos/a-photo-with-a-long-name.jpg_exiftool_tmp";
    for (const double agents : {1.0, 3.0, 10.0}) {
        SCOPED_TRACE(agents);
        const std::string photo = "/photos/a-photo-with-a-long-name.jpg";
        ortelo::ui::AiWindowSetup setup;
        setup.task_source = &source_;
        // Without agents the counts change through the test's own clicks and assignments alone.
        setup.start_agents = false;
        setup.services.mark_skipped = [refusal](const std::string&) {
            return std::pair<bool, std::string>{false, refusal};
        };
        source_.tasks = {{photo, GeoInfo{}}};
        auto& window = build({{photo, GeoInfo{}}, {"/photos/b.jpg", GeoInfo{}}}, agents, setup);
        // Lets Tk finish the layout; sizes read before that would not be the final ones.
        call({"update"});
        EXPECT_LE(std::stoi(call({"winfo", "width", window.path})), 1366);
        EXPECT_LE(std::stoi(call({"winfo", "height", window.path})), 768);
        EXPECT_EQ(tk::testing::shown_buttons(*interp_, window.path), 4);  // add, remove, Pause, Quit AI
        EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, window.path), std::vector<std::string>{});

        // A skip mark refused, then the verdict of a run with failures: both whole, every button kept.
        window._show_next_preview(0);
        call({"update"});
        tk::testing::click(*interp_, *window._cards.at({2, 0}).skip_btn);
        // The skip counts at the click, before it is known whether the mark could be written.
        ASSERT_EQ(window._stats.skip, 1);
        // The refusal comes back through the event loop, so the loop has to run until the notice
        // has its text.
        tk::testing::pump_until([&] { return !call({window._notice_lbl, "cget", "-text"}).empty(); });
        window._stats.fail = 1;
        window._finish();
        call({"update"});
        EXPECT_EQ(call({window._notice_lbl, "cget", "-text"}),
                  "⚠ a-photo-with-a-long-name.jpg: skip mark not written, so a later run will analyse the photo: " +
                      refusal);
        // A refused mark is counted apart from failed photos: one skip, one failure and one
        // unwritten mark come from two photos.
        EXPECT_EQ(call({window._status_lbl, "cget", "-text"}),
                  "⚠️ Complete with failures: 0 analyzed, 1 skipped, 1 failed, 1 skip mark not written");
        EXPECT_TRUE(whole(window._notice_lbl));
        EXPECT_TRUE(whole(window._status_lbl));
        EXPECT_LE(std::stoi(call({"winfo", "y", window._notice_lbl})) +
                      std::stoi(call({"winfo", "height", window._notice_lbl})),
                  std::stoi(call({"winfo", "y", window._bottom_frame})))
            << "the notice stands above the bottom bar";
        // Close takes the place of Pause and "Quit AI", which brings four buttons down to three.
        EXPECT_EQ(tk::testing::shown_buttons(*interp_, window.path), 3);  // add, remove, Close
        EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, window.path), std::vector<std::string>{});
        EXPECT_TRUE(window.keeps_verdict());
        window_.reset();
    }
    // Done here because `screen` is a local: the interpreter must let go of the display before it
    // is taken down.
    interp_.reset();
}

TEST_F(AiWindowTest, TheWindowIsBuiltAsDescribed)
{
    auto& window = build({{"/photos/a.jpg", GeoInfo{}}, {"/photos/b.jpg", GeoInfo{}}});
    EXPECT_EQ(call({"wm", "title", window.path}), "AI Image Analysis");
    EXPECT_EQ(call({"wm", "transient", window.path}), ".");
    // Tk names the window that holds a grab; an empty answer means that input to other windows is
    // not blocked.
    EXPECT_EQ(call({"grab", "current"}), "") << "the window is not modal";
    EXPECT_EQ(call({window._progress_lbl, "cget", "-text"}), "0 / 2");
    EXPECT_EQ(call({window._pb, "cget", "-maximum"}), "2");
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "Starting...");
    EXPECT_EQ(call({window._worker_count_lbl, "cget", "-text"}), "Agents: 3");
    // The index into this list is the row number used in _row_frames and as the first part of a
    // key of _cards.
    const std::vector<std::string> headings{"COMPLETED", "ANALYZING", "NEXT"};
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(call({window._row_labels[row], "cget", "-text"}), headings[row]);
    }
    // Rows 1 and 2 keep their heights whatever their cards hold; the cards never follow their content.
    EXPECT_EQ(call({"winfo", "height", window._row_frames[1]}), "53");
    EXPECT_EQ(call({"winfo", "height", window._row_frames[2]}), "88");
    EXPECT_EQ(call({"pack", "propagate", window._row_frames[1]}), "0");
    // The key is row, then column: this is the second card of the COMPLETED row.
    const auto& card = window._cards.at({0, 1});
    EXPECT_EQ(call({"grid", "propagate", card.frame}), "0");
    // Columns in one uniform group keep equal widths, whatever their cards hold.
    EXPECT_EQ(call({"grid", "columnconfigure", window._row_frames[0], 1, "-uniform"}), "aicol3");
    // A skip button belongs to the cards of the NEXT row; an ANALYZING card has none.
    EXPECT_TRUE(window._cards.at({2, 0}).skip_btn);
    EXPECT_FALSE(window._cards.at({1, 0}).skip_btn);
    const std::string width = call({"winfo", "width", window._cards.at({0, 0}).frame});
    EXPECT_EQ(call({"winfo", "width", window._cards.at({2, 0}).frame}), width) << "columns line up across the rows";

    // An empty task list.
    window_.reset();
    auto& empty = build();
    EXPECT_EQ(call({empty._progress_lbl, "cget", "-text"}), "0 / 0");
    // The bar's maximum stays at 1 for an empty list, so its range is not zero, although the text
    // says "0 / 0".
    EXPECT_EQ(call({empty._pb, "cget", "-maximum"}), "1");
}

TEST_F(AiWindowTest, PauseTwiceEndsRunningAgain)
{
    auto& window = build();
    // One button does both: the first click sets the pause flag shared with the run, the second
    // clears it, and text and colour follow.
    tk::testing::click(*interp_, window._pause_btn);
    EXPECT_TRUE(control_.pause_flag->is_set());
    EXPECT_EQ(call({window._pause_btn, "cget", "-text"}), "Resume");
    EXPECT_EQ(call({window._pause_btn, "cget", "-background"}), ortelo::C_SUCCESS);
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "Paused");
    tk::testing::click(*interp_, window._pause_btn);
    EXPECT_FALSE(control_.pause_flag->is_set());
    EXPECT_EQ(call({window._pause_btn, "cget", "-text"}), "Pause");
    EXPECT_EQ(call({window._pause_btn, "cget", "-background"}), "#3a7bd5");
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "Resumed...");
}

TEST_F(AiWindowTest, QuitWhilePausedEndsOnlyTheWindow)
{
    auto& window = build();
    // Kept as a copy, to ask the interpreter about the widget once the window is gone.
    const std::string path = window.path;
    window._spawn_worker(3);  // one agent, to see its stop event
    // Fetched before the click, so that the event can still be read after the window has shut
    // down.
    const auto stop_flag = window._worker_stop_flags.at(0);
    tk::testing::click(*interp_, window._pause_btn);
    ASSERT_TRUE(control_.pause_flag->is_set());
    tk::testing::click(*interp_, window._quit_btn);
    EXPECT_TRUE(window.done());
    // Quitting has to lift the pause, since the button that could resume the run disappears with
    // the window.
    EXPECT_FALSE(control_.pause_flag->is_set()) << "the run is no longer paused";
    EXPECT_FALSE(control_.cancel_flag->is_set()) << "the run goes on";
    EXPECT_TRUE(stop_flag->is_set());
    EXPECT_FALSE(window.exists());
    EXPECT_FALSE(interp_->exists(path));
}

TEST_F(AiWindowTest, TheCloseBoxStopsUnlessTheHandOverReplacedIt)
{
    auto& window = build();
    call({"wm", "protocol", window.path, "WM_DELETE_WINDOW"});  // the handler is a command word
    // Without a command argument, "wm protocol" returns the handler that is set instead of
    // changing it.
    const std::string own = call({"wm", "protocol", window.path, "WM_DELETE_WINDOW"});
    call({"eval", own});  // what the window manager's close request runs
    EXPECT_TRUE(window.done());
    EXPECT_FALSE(window.exists());

    window_.reset();
    auto& watched = build();
    bool closed = false;
    // The replacement calls stop() itself, which is what destroys the window here; `closed` shows
    // that it was this handler that ran.
    watched.set_close_handler([&closed, &watched] {
        watched.stop();
        closed = true;
    });
    call({"eval", call({"wm", "protocol", watched.path, "WM_DELETE_WINDOW"})});
    EXPECT_TRUE(closed);
    EXPECT_FALSE(watched.exists());
}

TEST_F(AiWindowTest, FinishShowsTheSummaryAndACloseButton)
{
    std::vector<AiTask> tasks;
    for (int i = 0; i < 6; ++i) {
        tasks.emplace_back("/photos/" + std::to_string(i) + ".jpg", GeoInfo{});
    }
    auto& window = build(tasks);
    // The counts are set by hand, as no agents report here; 5 and 1 add up to the six photos.
    window._stats.ok = 5;
    window._stats.skip = 1;
    window._finish();
    EXPECT_TRUE(window.done());
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "✅ Complete: 5 analyzed, 1 skipped, 0 failed");
    EXPECT_EQ(call({window._pb, "cget", "-value"}), "6");
    EXPECT_NE(run_log().find("AI window finished: {'ok': 5, 'skip': 1, 'fail': 0, 'total': 6}"), std::string::npos)
        << run_log();
    ASSERT_TRUE(window._close_btn);
    // "pack slaves" lists widgets in packing order, and the packer gives room to earlier ones
    // first when space is short.
    const std::vector<std::string> shown = words(call({"pack", "slaves", window._bottom_frame}));
    // The status line comes last, so the buttons keep their room.
    EXPECT_EQ(shown, (std::vector<std::string>{window._add_btn, window._remove_btn, window._worker_count_lbl,
                                               *window._close_btn, window._status_lbl}));
    EXPECT_EQ(call({*window._close_btn, "cget", "-text"}), "Close");
    EXPECT_FALSE(window.keeps_verdict()) << "nothing failed: the run's hand-over may close it";
    // Adding or removing agents does nothing once done; Close destroys the window.
    tk::testing::click(*interp_, window._add_btn);
    EXPECT_EQ(window._num_workers, 3);
    tk::testing::click(*interp_, *window._close_btn);
    EXPECT_FALSE(window.exists());
}

TEST_F(AiWindowTest, AFinishWithFailuresSaysSoInRedAndKeepsItsVerdict)
{
    auto& window = build({{"/photos/a.jpg", GeoInfo{}}, {"/photos/b.jpg", GeoInfo{}}});
    // Set before the first check, so that it shows keeps_verdict() to need the finish as well as a
    // failure.
    window._stats.ok = 1;
    window._stats.fail = 1;
    EXPECT_FALSE(window.keeps_verdict()) << "not before the end";
    window._finish();
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "⚠️ Complete with failures: 1 analyzed, 0 skipped, 1 failed");
    EXPECT_EQ(call({window._status_lbl, "cget", "-foreground"}), ortelo::C_ERROR);
    EXPECT_TRUE(window.keeps_verdict());
}

TEST_F(AiWindowTest, RefusedSkipMarksAreListedTheLatestThreeWholeAndAWrittenOneKeepsNothingOpen)
{
    ortelo::ui::AiWindowSetup setup;
    setup.task_source = &source_;
    setup.start_agents = false;
    // Every photo but ok.jpg is refused; each mark waits until the test lets it end.
    platform::Event marks_may_end;
    // The click below returns while this still blocks, so the mark is not written on the window's
    // own thread. The 30 seconds are just a bound that keeps a failing test from hanging.
    setup.services.mark_skipped = [&marks_may_end](const std::string& filepath) {
        (void)marks_may_end.wait_for(30s);
        const bool ok = filepath.ends_with("/ok.jpg");
        return std::pair<bool, std::string>{ok, ok ? "" : "Error: refused " + filepath};
    };
    std::vector<AiTask> tasks;
    for (const char* name : {"ok.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg"}) {
        tasks.emplace_back(std::string("/photos/") + name, GeoInfo{});
    }
    source_.tasks = tasks;
    auto& window = build(tasks, 1, setup);
    window._show_next_preview(0);
    call({"update"});
    tk::testing::click(*interp_, *window._cards.at({2, 0}).skip_btn);
    window._finish();
    EXPECT_TRUE(window.keeps_verdict()) << "a mark still being written may yet fail";
    // A widget that no geometry manager has placed answers with an empty text, so the notice takes
    // no room.
    EXPECT_EQ(call({"winfo", "manager", window._notice_lbl}), "") << "no notice without a failure";
    marks_may_end.set();
    // The result is handled in the event loop, so setting the event alone would not bring the
    // count down.
    tk::testing::pump_until([&] { return window.pending_marks == 0; });
    EXPECT_FALSE(window.keeps_verdict());
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "✅ Complete: 0 analyzed, 1 skipped, 0 failed");

    // The same for four refused photos while the phase runs (the window is built again).
    window_.reset();
    // ok.jpg is left out of the source, so the previews offer the four refused photos.
    // marks_may_end is still set from the first half, so these marks do not wait.
    source_.tasks.assign(tasks.begin() + 1, tasks.end());
    auto& again = build(tasks, 1, setup);
    again._show_next_preview(0);
    // After a click the same card shows the next photo, so pressing one button four times skips
    // four photos; the update lets the card settle in between.
    for (int i = 0; i < 4; ++i) {
        call({"update"});
        tk::testing::click(*interp_, *again._cards.at({2, 0}).skip_btn);
    }
    // The callback refers to the local event, so the marks have to be finished before this test
    // returns.
    tk::testing::pump_until([&] { return again.pending_marks == 0; });
    const std::string reason = "skip mark not written, so a later run will analyse the photo: Error: refused /photos/";
    std::vector<std::string> lines;
    for (const auto& [level, message] : window_log_) {
        if (level == "error") {
            lines.push_back(message);
        }
    }
    // The marks end in no fixed order: the log names all four, the notice the three that ended last.
    std::sort(lines.begin(), lines.end());
    // Built in ascending name order, so it matches the sorted log lines without being sorted
    // itself.
    std::vector<std::string> expected;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}) {
        expected.push_back(std::string("  ") + name + " - " + reason + name);
    }
    EXPECT_EQ(lines, expected);
    const std::string notice = call({again._notice_lbl, "cget", "-text"});
    EXPECT_TRUE(notice.starts_with("4 skip marks not written (the main window's log names every photo); the latest:\n"))
        << notice;
    int listed = 0;
    // Which photo is missing depends on the order in which the marks ended, so the hits are
    // counted instead of naming three photos.
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}) {
        listed += notice.find(std::string("⚠ ") + name + ": " + reason + name) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(listed, 3) << notice;
    again._finish();
    // A photo whose mark was refused stays skipped in this run, hence four skipped and four marks
    // not written.
    EXPECT_EQ(call({again._status_lbl, "cget", "-text"}),
              "⚠️ Complete with failures: 0 analyzed, 4 skipped, 0 failed, 4 skip marks not written");
    EXPECT_TRUE(again.keeps_verdict());
}

TEST_F(AiWindowTest, WaitForCompletionReturnsWhenTheWindowIsGone)
{
    auto& window = build();
    // Has to be scheduled before the wait, which runs the event loop itself; the timer fires
    // inside it and closes the window.
    interp_->after(20ms, [&window] { window._stop(); });
    window.wait_for_completion();
    EXPECT_FALSE(window.exists());
}

} // namespace
} // namespace ortelo_ai_window_test
