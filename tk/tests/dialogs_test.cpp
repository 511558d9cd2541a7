/*
 * Checks the dialogs in two forms: tk::TkDialogs, which opens real Tk boxes, and ScriptedDialogs,
 * which answers from queues without a user. The real boxes are modal, so each test first hands
 * when_modal a callback that inspects the open box and invokes one of its buttons, and only then
 * makes the call that shows it. What the callback reads is kept in locals and compared after the
 * call returns, when the box is gone.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tk/dialogs.hpp"
#include "tk/testing/screen_fit.hpp"
#include "tk/testing/scripted_dialogs.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using DialogsTest = TkTest;

// The text holds brackets, braces, a dollar sign, a percent field and a line break, all of which
// mean something to Tcl or Tk. Reading it back unchanged from the message label shows that none of
// it was substituted. The yes/no case presses "no", so its call must return false.
TEST_F(DialogsTest, MessageBoxesShowTheirTextLiterallyWithTheirIcon)
{
    tk::TkDialogs dialogs(interp());
    struct Case {
        std::function<void()> show;
        const char* icon;
        const char* button;
    };
    const std::string text = "[exec rm -rf ~] {x} $y 50%W\nsecond line";
    std::string shown_icon;
    std::string shown_title;
    std::string shown_message;
    const std::vector<Case> cases{
        {[&] { dialogs.show_info("", "Info", text); }, "info", "ok"},
        {[&] { dialogs.show_warning("", "Warning", text); }, "warning", "ok"},
        {[&] { dialogs.show_error("", "Error", text); }, "error", "ok"},
        {[&] { EXPECT_FALSE(dialogs.ask_yes_no("", "AI Cost Warning", text, tk::QuestionIcon::warning)); },
         "warning", "no"},
    };
    for (const Case& c : cases) {
        // Must come before c.show(), which returns only once the callback has invoked a button.
        // The button name is captured as a string of its own; the shown_ variables are captured by
        // reference so that the checks below see them.
        when_modal(".__tk__messagebox", [&, button = std::string(c.button)] {
            shown_icon = interp().call({".__tk__messagebox.bitmap", "cget", "-image"});
            shown_title = interp().call({"wm", "title", ".__tk__messagebox"});
            shown_message = interp().call({".__tk__messagebox.msg", "cget", "-text"});
            interp().call({".__tk__messagebox." + button, "invoke"});
        });
        c.show();
        // Only part of the image name has to match, as the icon word may stand inside a longer
        // name.
        EXPECT_NE(shown_icon.find(c.icon), std::string::npos) << shown_icon;
        EXPECT_EQ(shown_message, text);
    }
    // Each case overwrites shown_title, so after the loop it holds the title of the last one, the
    // yes/no box.
    EXPECT_EQ(shown_title, "AI Cost Warning");
}

TEST_F(DialogsTest, ABoxShownBeforeItsWindowIsMappedBelongsToItAndStandsAboveIt)
{
    // No window manager on this screen: the stacking is what the X server does.
    use_screen(1366, 768);
    // Built after use_screen, because that call ends the old interpreter and starts another; a
    // TkDialogs made earlier would refer to the one that is gone.
    tk::TkDialogs dialogs(interp());
    struct Case {
        std::string parent;  // a window built just before its box, not mapped yet
        std::string window;  // the dialog's window
        std::string close;   // the button that closes it
        std::function<void()> show;
    };
    const std::vector<Case> cases{
        {".", ".__tk__messagebox", ".__tk__messagebox.ok", [&] { dialogs.show_error("", "Error", "Not found"); }},
        {".folder", ".folder.__tk_choosedir", ".folder.__tk_choosedir.contents.f2.cancel",
         [&] { (void)dialogs.choose_directory(".folder", "Select image folder", "/tmp"); }},
        {".file", ".file.__tk_filedialog", ".file.__tk_filedialog.contents.f2.cancel",
         [&] { (void)dialogs.choose_file(".file", "Locate exiftool", {{"All files", "*"}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The main window exists already; the other parents are created here, and no update runs
        // before the box is shown, so they are still unmapped at that point.
        if (c.parent != ".") {
            interp().call({"toplevel", c.parent});
        }
        // A child of "." is named ".text", not "..text", so the main window contributes an empty
        // prefix; for ".folder" the name becomes ".folder.text".
        interp().call({"label", (c.parent == "." ? "" : c.parent) + ".text", "-text", "What the window shows"});
        interp().call({"pack", (c.parent == "." ? "" : c.parent) + ".text"});
        std::string transient;
        std::vector<std::string> stacking;
        when_modal(c.window, [&] {
            transient = interp().call({"wm", "transient", c.window});
            // Tk lists the stacking from bottom to top, so the expected order of parent, then box,
            // means that the box is on top. It has to be read while the box is open.
            stacking = interp().call_obj({"wm", "stackorder", c.parent}).elements();
            interp().call({c.close, "invoke"});
        });
        c.show();
        EXPECT_EQ(transient, c.parent) << "the box belongs to its window";
        EXPECT_EQ(stacking, (std::vector<std::string>{c.parent, c.window})) << "the box stands above its window";
    }
}

// Cancelling must come back as std::nullopt, not as an empty path or the start directory "/tmp".
// The title is read inside the callback because the window no longer exists once choose_directory
// returns.
TEST_F(DialogsTest, CancelledFolderDialogGivesNothing)
{
    tk::TkDialogs dialogs(interp());
    std::string title;
    when_modal(".__tk_choosedir", [&] {
        title = interp().call({"wm", "title", ".__tk_choosedir"});
        interp().call({".__tk_choosedir.contents.f2.cancel", "invoke"});
    });
    EXPECT_EQ(dialogs.choose_directory("", "Select image folder", "/tmp"), std::nullopt);
    EXPECT_EQ(title, "Select image folder");
}

TEST_F(DialogsTest, OnASmallScreenTkOwnDialogsKeepTheirButtonsOnIt)
{
    use_screen(1366, 768);
    // The main window fills the whole screen, so a box placed relative to it has no room beyond
    // the screen to use.
    interp().call({"wm", "geometry", ".", "1366x768+0+0"});
    interp().update();
    tk::TkDialogs dialogs(interp());
    // A long message: many lines, and a path without a blank that cannot wrap at a word.
    std::string path = "/home/someone";
    // Each round adds 45 characters to the first 13, so the loop stops after seven rounds at 328.
    while (path.size() < 300) {
        path += "/Pictures_from_the_summer_holiday_at_the_lake";
    }
    std::string message;
    // Twelve lines plus the long path make the message both tall and wide, testing both directions
    // at once.
    for (int i = 0; i < 12; ++i) {
        message += "The folder is read-only, so the photo cannot be written.\n";
    }
    message += path;
    struct Case {
        std::string window;  // the dialog's window
        std::string close;   // the button that closes it
        std::function<void()> show;
    };
    const std::vector<Case> cases{
        {".__tk__messagebox", ".__tk__messagebox.ok", [&] { dialogs.show_error("", "Error", message); }},
        {".__tk__messagebox", ".__tk__messagebox.no",
         [&] { (void)dialogs.ask_yes_no("", "AI Cost Warning", message, tk::QuestionIcon::warning); }},
        {".__tk_choosedir", ".__tk_choosedir.contents.f2.cancel",
         [&] { (void)dialogs.choose_directory("", "Select image folder", "/tmp"); }},
        {".__tk_filedialog", ".__tk_filedialog.contents.f2.cancel",
         [&] { (void)dialogs.choose_file("", "Locate exiftool", {{"exiftool", "exiftool"}, {"All files", "*"}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        int shown = 0;
        std::vector<std::string> off;
        std::string height;
        // Buttons and height can be measured only while the box is open, so this happens before
        // the closing button is invoked.
        when_modal(c.window, [&] {
            shown = tk::testing::shown_buttons(interp(), c.window);
            off = tk::testing::buttons_off_screen(interp(), c.window);
            height = interp().call({"winfo", "height", c.window});
            interp().call({c.close, "invoke"});
        });
        c.show();
        // Without this check a box in which no button was found would pass, since its list of
        // off-screen buttons would be empty too.
        EXPECT_GT(shown, 0);
        EXPECT_EQ(off, std::vector<std::string>{});
        EXPECT_LE(std::stoi(height), 768);
    }
}

// One answer is queued for each kind of question, and each kind is asked twice. The first yes/no
// gets true and the second, with the queue empty, gets false; likewise the directory call takes
// "/photos" and the file call gets std::nullopt.
TEST(ScriptedDialogs, RecordsBoxesAndAnswersFromItsQueues)
{
    tk::testing::ScriptedDialogs dialogs;
    int ran_while_open = 0;
    dialogs.answer_yes_no(true);
    dialogs.answer_path("/photos");
    dialogs.while_open([&] { ++ran_while_open; });
    dialogs.show_info(".", "exiftool not found", "text");
    EXPECT_TRUE(dialogs.ask_yes_no(".", "Outdated POI Data", "q", tk::QuestionIcon::question));
    EXPECT_FALSE(dialogs.ask_yes_no(".", "AI Cost Warning", "q", tk::QuestionIcon::warning));
    EXPECT_EQ(dialogs.choose_directory(".", "Select", "/start"), "/photos");
    EXPECT_EQ(dialogs.choose_file(".", "Locate exiftool.exe", {{"exiftool", "exiftool.exe"}}), std::nullopt);
    // Five dialogs were shown but the action ran once: it serves a single dialog and is then used
    // up.
    EXPECT_EQ(ran_while_open, 1);
    // An ASSERT, since the lines below index into the list and must not run when it is shorter.
    ASSERT_EQ(dialogs.shown().size(), 5U);
    EXPECT_EQ(dialogs.shown()[0].kind, "info");
    EXPECT_EQ(dialogs.shown()[0].title, "exiftool not found");
    // The warning icon is recorded as part of the kind, and for a directory dialog the message
    // field holds the start directory.
    EXPECT_EQ(dialogs.shown()[2].kind, "yes_no_warning");
    EXPECT_EQ(dialogs.shown()[3].message, "/start");
    EXPECT_EQ(dialogs.shown()[4].kind, "file");
}

} // namespace
} // namespace tk_tests
