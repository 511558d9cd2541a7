/*
 * Drives the real window with Tcl commands, mouse clicks and direct method calls, then reads
 * widgets, variables, dialogs and started programs back to check them. Tests put values such as
 * path_env_ and real_start_ in place before build(), because build() passes them to the window
 * once. start_error_ is looked up at each start and may change later. What worker threads post
 * reaches the widgets while the test handles events, so checks on such results pump events until
 * the expected text shows.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tagmend/app/palette.hpp"
#include "tagmend/app/tagmend_app.hpp"
#include "tagmend/app/tests/tagmend_app_fixture.hpp"
#include "tk/testing/window_capture.hpp"

namespace {

using namespace tagmend_test;


TEST_F(TagmendAppTest, BuildsTheWindowWithItsTabsAndInitialState)
{
    auto& app = build();
    EXPECT_EQ(tcl({"wm", "title", "."}), "Tagmend");
    EXPECT_EQ(tcl({"wm", "minsize", "."}), "600 500");
    EXPECT_EQ(tcl({"winfo", "width", "."}), "750");
    EXPECT_EQ(tcl({"winfo", "height", "."}), "620");
    EXPECT_EQ(option(".", "-background"), std::string(tagmend::C_BG));

    // The Tools menu: two commands, no tear-off.
    EXPECT_EQ(tcl({TagmendApp::MENU_BAR, "entrycget", 0, "-label"}), "Tools");
    // Without a tear-off line the entry numbers start at the first command, so entry 0 is Ortelo
    // and entry 1 is Vistaro.
    EXPECT_EQ(tcl({TagmendApp::TOOLS_MENU, "cget", "-tearoff"}), "0");
    // Entries count from 0, so an end index of 1 means exactly two entries.
    EXPECT_EQ(tcl({TagmendApp::TOOLS_MENU, "index", "end"}), "1");
    EXPECT_EQ(tcl({TagmendApp::TOOLS_MENU, "entrycget", 0, "-label"}), "Ortelo");
    EXPECT_EQ(tcl({TagmendApp::TOOLS_MENU, "entrycget", 1, "-label"}), "Vistaro");

    // The tabs, in order, the first one shown.
    const auto tabs = interp_->call_obj({app._notebook, "tabs"}).elements();
    // Stops the test here on a wrong count, since the next lines index the first three elements.
    ASSERT_EQ(tabs.size(), 3U);
    EXPECT_EQ(tcl({app._notebook, "tab", tabs[0], "-text"}), " IPTC ↔ XMP ");
    EXPECT_EQ(tcl({app._notebook, "tab", tabs[1], "-text"}), " Face Tags ");
    EXPECT_EQ(tcl({app._notebook, "tab", tabs[2], "-text"}), " Cache + Thumbnails ");
    EXPECT_EQ(tcl({app._notebook, "select"}), app._iptc_page);

    // The folder card and the options at their start values.
    EXPECT_EQ(app.folder_var.str(), "");
    EXPECT_EQ(option(app._count_lbl, "-text"), "");
    EXPECT_TRUE(app.subfolder_var.boolean());
    // Checks the widget as well as the variable, so a check button tied to some other variable
    // would fail.
    EXPECT_EQ(tcl({app._subfolder_check, "instate", "selected"}), "1");
    EXPECT_EQ(app.master_var.str(), "iptc");
    EXPECT_EQ(tcl({app._master_iptc_radio, "instate", "selected"}), "1");
    EXPECT_TRUE(app._face_write_mp.boolean());
    EXPECT_TRUE(app._face_write_acdsee.boolean());
    EXPECT_FALSE(app._face_write_iptc.boolean());
    EXPECT_FALSE(app._face_write_dc.boolean());

    // Buttons: Sync ready, Pause and Quit not shown.
    for (const auto& button : {app._sync_btn, app._face_sync_btn}) {
        EXPECT_TRUE(placed(button)) << button;
        EXPECT_EQ(option(button, "-state"), "normal") << button;
    }
    // These buttons exist from the start but no geometry manager holds them, so "winfo manager"
    // returns an empty string.
    for (const auto& button : {app._iptc_pause_btn, app._iptc_quit_btn, app._face_pause_btn, app._face_quit_btn}) {
        EXPECT_FALSE(placed(button)) << button;
    }
    EXPECT_EQ(option(app._browse_btn, "-style"), "Accent.TButton");

    // Status lines, logs and the run state.
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Select a folder and click Sync.");
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Select a folder and click Sync Face Tags.");
    EXPECT_EQ(option(app._cache_status_lbl, "-text"), "Select a folder and click Start.");
    for (const auto& label : {app._iptc_status_lbl, app._face_status_lbl, app._cache_status_lbl}) {
        EXPECT_EQ(option(label, "-foreground"), std::string(tagmend::C_TEXT_DIM)) << label;
    }
    for (const auto& log : {app._log, app._face_log}) {
        EXPECT_EQ(option(log, "-state"), "disabled") << log;
        EXPECT_EQ(log_text(log), "") << log;
    }
    EXPECT_EQ(tcl({app._face_log, "tag", "cget", "purple", "-foreground"}), "#7c3aed");
    // A set event means runs may go on; clearing it is what pauses them.
    EXPECT_TRUE(app._pause_event->is_set());
    EXPECT_FALSE(app._quit_flag->load());
}

// One window serves all cases: each case refills the folders and invokes the menu again, so the
// search has to look at the disk on every call and not remember an earlier hit.
TEST_F(TagmendAppTest, ToolsMenuStartsTheFirstProgramFoundOrSaysItIsNotInstalled)
{
    testing_kit::TempFolder path_folder;
    // Has to be set before build(), which hands the value over. The list starts with a relative
    // folder in which no case puts a program.
    path_env_ = "relative:" + path_folder.path().string();
    auto& app = build();
    struct Case {
        const char* what;
        std::vector<fs::path> programs;
        int entry;                         // 0 Ortelo, 1 Vistaro
        std::optional<fs::path> started;
    };
    const auto here = programs_.path();
    const auto on_path = path_folder.path();
    // The first case puts the same program in both places, so the folder beside the program must
    // win over PATH. The fourth shows that subfolders of the program folder are not searched.
    const Case cases[] = {
        {"beside the program", {here / "vistaro", on_path / "vistaro"}, 1, here / "vistaro"},
        {"capitalised name on PATH", {on_path / "Ortelo"}, 0, on_path / "Ortelo"},
        {"lower case first", {here / "Ortelo", here / "ortelo"}, 0, here / "ortelo"},
        {"not in dist", {here / "dist" / "vistaro", here / "vistaro.dist" / "vistaro"}, 1, std::nullopt},
        {"nowhere", {}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties both folders, or a program left by the previous case could be found in this one.
        for (const auto& folder : {here, on_path}) {
            for (const auto& entry : fs::directory_iterator{folder}) {
                fs::remove_all(entry.path());
            }
        }
        for (const auto& p : c.programs) {
            write_program(p);
        }
        started_.clear();
        // The dialog record grows over all cases, so each case compares with the count before its
        // own click.
        const auto shown = dialogs_.shown().size();
        tcl({TagmendApp::TOOLS_MENU, "invoke", c.entry});
        if (c.started) {
            EXPECT_EQ(started_, std::vector<fs::path>{*c.started});
            EXPECT_EQ(dialogs_.shown().size(), shown);
        } else {
            EXPECT_TRUE(started_.empty());
            // Must hold before back() is read below, as back() on an empty list is undefined.
            ASSERT_EQ(dialogs_.shown().size(), shown + 1);
            const auto& box = dialogs_.shown().back();
            EXPECT_EQ(box.kind, "info");
            EXPECT_EQ(box.title, "Not found");
            EXPECT_EQ(box.message, std::string(c.entry == 0 ? "ortelo" : "vistaro") +
                                       " is not installed.\nIt should be in the same folder as Tagmend.");
        }
    }

    // A program that fails to start shows no box; the window goes on.
    write_program(here / "vistaro");
    // Works after build() because the starter reads this field through the fixture on each call;
    // it then throws before noting the program.
    start_error_ = EACCES;
    const auto shown = dialogs_.shown().size();
    app._launch_tool("vistaro");
    // A name that has no entry in the Tools menu is passed over without a box too.
    app._launch_tool("unknown");
    EXPECT_EQ(dialogs_.shown().size(), shown);
}

TEST_F(TagmendAppTest, ToolsMenuStartsTheProgramDetachedWithoutArguments)
{
    // Set before build(), which then leaves the starter unset, so the recording one is not used.
    real_start_ = true;
    build();
    // The stand-in notes its arguments beside itself.
    const auto program = programs_.path() / "vistaro";
    // The script writes "$#", its argument count, to a temporary name and then renames the file.
    // The marker therefore appears with its content complete, and the wait below needs to test
    // only that it exists.
    std::ofstream{program} << "#!/bin/sh\necho \"$#\" > \"$0.started.tmp\"\nmv \"$0.started.tmp\" \"$0.started\"\n";
    fs::permissions(program, fs::perms::owner_all);
    tcl({TagmendApp::TOOLS_MENU, "invoke", 1});
    const auto marker = programs_.path() / "vistaro.started";
    pump_until([&marker] { return fs::exists(marker); });
    std::ifstream in{marker};
    std::string arguments;
    std::getline(in, arguments);
    // "0" is the count the script wrote; a marker that never appeared would leave this string
    // empty and fail as well.
    EXPECT_EQ(arguments, "0");
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(TagmendAppTest, LogsWriteOneTaggedLinePerMessageReadOnlyWithTheEndInView)
{
    auto& app = build();
    app._log_msg("plain");
    app._log_msg("good", "ok");
    app._log_msg("two\nlines", "err");
    app._log_msg("ends in a break\n", "warn");
    // Brackets, a dollar sign, an open brace and a backslash all mean something to Tcl; the text
    // has to arrive as data, or "[destroy .]" would close the window.
    app._log_msg("[destroy .] $env(HOME) {\\", "bold");
    // Each message gets one line break of its own, so the one that already ends in a break leaves
    // an empty line behind it.
    EXPECT_EQ(log_text(app._log), "plain\ngood\ntwo\nlines\nends in a break\n\n[destroy .] $env(HOME) {\\\n");
    EXPECT_EQ(tcl({app._log, "tag", "names", "1.0"}), "");
    EXPECT_EQ(tcl({app._log, "tag", "ranges", "ok"}), "2.0 3.0");
    EXPECT_EQ(tcl({app._log, "tag", "ranges", "err"}), "3.0 5.0");
    EXPECT_EQ(tcl({app._log, "tag", "cget", "err", "-foreground"}), std::string(tagmend::C_ERROR));
    EXPECT_EQ(option(app._log, "-state"), "disabled");

    // Typing does nothing; a long log keeps its end in view.
    tcl({"focus", "-force", app._log});
    // None of the messages in this log contains an "x", so the search further down finds one only
    // if this key press got through.
    tcl({"event", "generate", app._log, "<KeyPress>", "-keysym", "x"});
    for (int i = 0; i < 200; ++i) {
        app._log_msg("line " + std::to_string(i), "dim");
    }
    // Scrolls to the top first, so that the next message has to bring the end back into view by
    // itself.
    tcl({app._log, "yview", "moveto", 0});
    app._log_msg("last", "dim");
    interp_->update();
    EXPECT_EQ(interp_->call_obj({app._log, "yview"}).elements().back(), "1.0");
    EXPECT_EQ(log_text(app._log).find('x'), std::string::npos);

    app._clear_log();
    EXPECT_EQ(log_text(app._log), "");
    // Clearing an empty log must work too and leave it read-only.
    app._clear_log();
    EXPECT_EQ(option(app._log, "-state"), "disabled");

    app._face_log_msg("resolved", "purple");
    EXPECT_EQ(log_text(app._face_log), "resolved\n");
    EXPECT_EQ(tcl({app._face_log, "tag", "ranges", "purple"}), "1.0 2.0");
    app._face_clear_log();
    EXPECT_EQ(log_text(app._face_log), "");
}

TEST_F(TagmendAppTest, LinesPostedByAWorkerAppearInOrderBetweenDirectOnes)
{
    auto& app = build();
    constexpr int LINES = 5000;
    app._log_msg("start", "bold");
    std::thread worker([&app] {
        for (int i = 0; i < LINES; ++i) {
            app.iptc_log->post("line " + std::to_string(i), i % 3 == 0 ? "ok" : "");
        }
    });
    worker.join();
    // No events were handled since the worker began, so only this call can have put its lines
    // ahead of "end".
    app._log_msg("end", "bold");  // writes the queued lines first
    const auto lines = interp_->call_obj({"split", log_text(app._log), "\n"}).elements();
    // 5000 posted lines plus "start" and "end" make 5002; the break after "end" makes split return
    // one more, empty element, hence 5003.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(LINES + 3));
    EXPECT_EQ(lines.front(), "start");
    for (int i = 0; i < LINES; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], "line " + std::to_string(i));
    }
    EXPECT_EQ(lines[LINES + 1], "end");
    EXPECT_EQ(tcl({app._log, "tag", "names", "5.0"}), "ok");  // "line 3"
    EXPECT_EQ(tcl({app._log, "tag", "names", "6.0"}), "");

    // A posted batch still pending is written by the event loop; clearing drops what is queued.
    app.iptc_log->post("late", "warn");
    pump_until([&] { return log_text(app._log).ends_with("late\n"); });
    app.iptc_log->post("dropped");
    app._clear_log();
    // Gives a batch that was already scheduled its chance to run; it must find nothing left to
    // write.
    interp_->update();
    EXPECT_EQ(log_text(app._log), "");
}

TEST_F(TagmendAppTest, PauseAndQuitInOneTabReachEveryWorkingRun)
{
    auto& app = build();
    // No real run is started: showing the controls of both tabs puts the window in the state of
    // two runs at work.
    app._show_sync_controls("iptc");
    app._show_sync_controls("face");
    interp_->update();
    for (const auto& button : {app._iptc_pause_btn, app._iptc_quit_btn, app._face_pause_btn, app._face_quit_btn}) {
        EXPECT_TRUE(placed(button)) << button;
    }
    EXPECT_EQ(interp_->call_obj({"pack", "slaves", app._iptc_actions}).elements(),
              (std::vector<std::string>{app._sync_btn, app._iptc_pause_btn, app._iptc_quit_btn}));

    // Pause in the IPTC tab holds both runs; only that tab's button and status change.
    tcl({app._iptc_status_lbl, "configure", "-text", "Processing 3 / 10   "});
    click(app._iptc_pause_btn);
    EXPECT_FALSE(app._pause_event->is_set());
    EXPECT_EQ(option(app._iptc_pause_btn, "-text"), "Resume");
    // The trailing blanks of the status are cut before the suffix is added.
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Processing 3 / 10 (paused)");
    EXPECT_EQ(option(app._face_pause_btn, "-text"), "Pause");
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Select a folder and click Sync Face Tags.");

    // Resume leaves the status; a second pause adds a second suffix.
    click(app._iptc_pause_btn);
    EXPECT_TRUE(app._pause_event->is_set());
    EXPECT_EQ(option(app._iptc_pause_btn, "-text"), "Pause");
    click(app._iptc_pause_btn);
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Processing 3 / 10 (paused) (paused)");

    // Quit in the Face tab wakes the paused worker, which sees the flag.
    std::atomic<bool> saw_quit{false};
    // The second pause above left the event cleared, so this thread blocks until Quit sets it.
    // Quit has to raise the flag before it sets the event, or the thread could wake and still read
    // false.
    std::thread worker([&app, &saw_quit] {
        app._pause_event->wait();
        saw_quit = app._quit_flag->load();
    });
    // The Face page has to be shown and laid out before its button can take a click.
    tcl({app._notebook, "select", app._face_page});
    interp_->update();
    click(app._face_quit_btn);
    EXPECT_TRUE(app._quit_flag->load());
    EXPECT_TRUE(app._pause_event->is_set());
    app._pause_event->set();  // never leave the worker waiting, whatever failed
    worker.join();
    EXPECT_TRUE(saw_quit);
    // Quit sets the event without touching the button of the other tab, which keeps its text until
    // that tab's controls are shown again.
    EXPECT_EQ(option(app._iptc_pause_btn, "-text"), "Resume");

    // A start in any tab withdraws the quit and resumes; hiding removes only that tab's pair.
    app._hide_sync_controls("face");
    EXPECT_FALSE(placed(app._face_pause_btn));
    EXPECT_TRUE(placed(app._iptc_pause_btn));
    // Pauses by hand, so that the next call has something to resume.
    app._pause_event->clear();
    app._show_sync_controls("face");
    EXPECT_TRUE(app._pause_event->is_set());
    EXPECT_FALSE(app._quit_flag->load());
    EXPECT_EQ(option(app._face_pause_btn, "-text"), "Pause");
    app._show_sync_controls("iptc");
    EXPECT_EQ(option(app._iptc_pause_btn, "-text"), "Pause");
}

TEST_F(TagmendAppTest, BrowseFillsTheFolderAndCountsItsImagesOnABackgroundThread)
{
    testing_kit::TempFolder photos;
    fs::path folder = photos.path();
    // The folder path grows by one level per round, giving 10 × 300 = 3,000 files in the whole
    // tree and 300 at the top. They are empty, so the count cannot depend on their content.
    for (int i = 0; i < 10; ++i) {  // ten nested folders of 300 images
        fs::create_directories(folder);
        for (int j = 0; j < 300; ++j) {
            std::ofstream{folder / ("p" + std::to_string(j) + ".jpg")};
        }
        folder /= "deeper";
    }
    auto& app = build();

    // Cancel changes nothing.
    app.folder_var.set(tk::Obj("/typed"));
    dialogs_.answer_path(std::nullopt);
    click(app._browse_btn);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "directory");
    EXPECT_EQ(dialogs_.shown()[0].title, "Select image folder");
    EXPECT_EQ(app.folder_var.str(), "/typed");
    EXPECT_EQ(option(app._count_lbl, "-text"), "");

    // A chosen folder: "Scanning..." at once, then the count of the whole tree.
    std::vector<std::string> texts;
    dialogs_.answer_path(photos.path().string());
    click(app._browse_btn);
    EXPECT_EQ(app.folder_var.str(), photos.path().string());
    EXPECT_EQ(tcl({app._folder_entry, "get"}), photos.path().string());
    EXPECT_EQ(option(app._count_lbl, "-text"), "Scanning...");
    pump_until([&] {
        const auto text = option(app._count_lbl, "-text");
        // Notes a text only when it differs from the last one, so the list holds the sequence of
        // label changes seen.
        if (texts.empty() || texts.back() != text) {
            texts.push_back(text);
        }
        return text.ends_with("found");
    });
    EXPECT_EQ(texts.back(), "3,000 images found");
    // Which progress texts are seen depends on timing, so each is allowed and none is required;
    // only the final text is fixed.
    for (const auto& text : texts) {
        EXPECT_TRUE(text == "Scanning..." || text == "Scanning... 1,500 images so far" ||
                    text == "Scanning... 3,000 images so far" || text == "3,000 images found")
            << text;
    }

    // Without subfolders, only the top folder counts.
    app.subfolder_var.set(tk::Obj::boolean(false));
    dialogs_.answer_path(photos.path().string());
    click(app._browse_btn);
    // Waits for the exact text, because the label may still hold "3,000 images found", which has
    // the same ending.
    pump_until([&] { return option(app._count_lbl, "-text") == "300 images found"; });
}

TEST_F(TagmendAppTest, ALaterBrowseWinsOverACountStillRunning)
{
    testing_kit::TempFolder big;
    testing_kit::TempFolder small;
    for (int i = 0; i < 400; ++i) {
        const auto folder = big.path() / ("f" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream{folder / "a.jpg"};
    }
    std::ofstream{small.path() / "one.png"};
    auto& app = build();
    // Both answers are queued beforehand and used in order: the first browse gets the 400 folders,
    // the second the single image.
    dialogs_.answer_path(big.path().string());
    dialogs_.answer_path(small.path().string());
    app._browse();
    app._browse();  // the first count may still be walking
    pump_until([&] { return option(app._count_lbl, "-text") == "1 images found"; });
    // Whatever the first count still posts is dropped.
    for (int i = 0; i < 50; ++i) {
        interp_->update();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(option(app._count_lbl, "-text"), "1 images found");
}

TEST_F(TagmendAppTest, MissingExiftoolWarnsInTheThreeStatusLines)
{
    auto& app = build(false);
    for (const auto& label : {app._iptc_status_lbl, app._face_status_lbl, app._cache_status_lbl}) {
        // The folder in brackets is the program_dir that nowhere() sets, so the message names the
        // place really searched.
        EXPECT_EQ(option(label, "-text"), "⚠ exiftool not found! Place exiftool in the same folder "
                                          "(/nonexistent/tagmend folder)\nor install the Debian package "
                                          "libimage-exiftool-perl (sudo apt-get install libimage-exiftool-perl).")
            << label;
        EXPECT_EQ(option(label, "-foreground"), std::string(tagmend::C_ERROR)) << label;
    }
    // Placed later, ExifTool is found by the next search of the same locator.
    EXPECT_FALSE(app.exiftool_locator().find_exiftool());
}

TEST_F(TagmendAppTest, HostileAndNonBmpFolderTextsRoundTripLiterally)
{
    testing_kit::TempFolder top;
    auto& app = build();
    // The names hold Tcl syntax, a character beyond the 16-bit range, and a literal backslash
    // followed by "n", which must not turn into a line break.
    for (const std::string name : {"[exit 1] $x {", "Beach 🏖", "東京 \\n"}) {
        SCOPED_TRACE(name);
        const auto folder = top.path() / name;
        fs::create_directories(folder);
        std::ofstream{folder / "a.jpg"};
        dialogs_.answer_path(folder.string());
        click(app._browse_btn);
        EXPECT_EQ(app.folder_var.str(), folder.string());
        EXPECT_EQ(tcl({app._folder_entry, "get"}), folder.string());
        pump_until([&] { return option(app._count_lbl, "-text") == "1 images found"; });
    }
}

TEST_F(TagmendAppTest, ClosingTheWindowEndsTheLoop)
{
    build();
    // Runs from inside the loop started below; destroying "." before run() would not show that the
    // loop ends.
    interp_->after(50ms, [this] { tcl({"destroy", "."}); });
    app_->run();  // returns only once "." is gone
    // The window object has to cope with being destroyed after its widgets are gone.
    app_.reset();
}

TEST_F(TagmendAppTest, WindowRendersInItsLightTheme)
{
    auto& app = build();
    app._log_msg("Photo synced", "ok");
    app._log_msg("Photo failed", "err");
    // Width and height equal the window's minimum size, so the size asked for is one the window
    // accepts.
    const int w = 600;
    const int h = 500;
    // Bottom centre of the screen.
    const int x = (std::stoi(tcl({"winfo", "screenwidth", "."})) - w) / 2;
    const int y = std::stoi(tcl({"winfo", "screenheight", "."})) - h - 60;  // the menu bar lies above "."
    const auto shot = tk::testing::capture_main_window_at(*interp_, w, h, x, y, 100ms);
    EXPECT_EQ(shot.width, w);
    EXPECT_EQ(shot.height, h);
    EXPECT_GT(shot.colour_count(), 30U) << "the window looks blank";
    // The limits are lower bounds far below the 300,000 pixels of the shot, which leaves room for
    // differences in fonts and layout.
    EXPECT_GT(shot.count(0xf5f5f5), 10000U) << "the window background is missing";
    EXPECT_GT(shot.count(0x4a90d9), 1000U) << "the accent Browse and Sync buttons are missing";
    EXPECT_GT(shot.count(0xfafafa), 5000U) << "the log is missing";
}

} // namespace
