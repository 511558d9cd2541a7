#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tk/dialogs.hpp"
#include "tk/modal_window.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

class ModalTest : public TkTest {
protected:
    // Returns the window holding the grab ("" for none).
    std::string grab_holder() { return interp().call({"grab", "current"}); }
    // Handles events until `path` holds the grab.
    void pump_until_grabbed(const std::string& path)
    {
        pump_until([&] { return grab_holder() == path; });
    }
    // Makes `other`, another Tk application on the display, show ".holder" and take the grab.
    void hold_grab(tk::Interp& other)
    {
        other.call({"toplevel", ".holder"});
        pump_until([&] { return other.call({"winfo", "viewable", ".holder"}) == "1"; });
        other.call({"grab", "set", ".holder"});
    }
};

TEST_F(ModalTest, NestedDialogsHandTheGrabBackToTheDialogThatOpenedThem)
{
    pump_until([&] { return interp().call({"winfo", "viewable", "."}) == "1"; });
    tk::ModalWindow first(interp(), ".first", "", "First");
    interp().call({"ttk::entry", ".first.name"});
    interp().call({"pack", ".first.name"});
    first.show(".first.name");
    pump_until_grabbed(".first");
    EXPECT_EQ(interp().call({"wm", "title", ".first"}), "First");
    EXPECT_EQ(interp().call({"wm", "transient", ".first"}), ".");

    tk::ModalWindow second(interp(), ".second", ".first.name", "Second");
    second.show();
    pump_until_grabbed(".second");
    EXPECT_EQ(interp().call({"wm", "transient", ".second"}), ".first");

    second.close();
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(grab_holder(), ".first");
    second.close();  // again: nothing happens
    EXPECT_EQ(grab_holder(), ".first");

    first.close();
    EXPECT_EQ(grab_holder(), "");
}

TEST_F(ModalTest, NestedWaitsReturnInnermostFirstWhileWorkersPost)
{
    std::vector<std::string> steps;
    std::thread worker;
    tk::ModalWindow outer(interp(), ".outer", "", "Outer");
    tk::Poster poster = interp().poster();
    // Once the outer dialog holds the grab, it opens the inner one and waits for it; a worker
    // thread closes the inner one through the poster meanwhile.
    when_modal(".outer", [&] {
        tk::ModalWindow inner(interp(), ".outer.inner", ".outer", "Inner");
        inner.show();
        when_modal(".outer.inner", [&] {
            steps.push_back("inner holds the grab");
            worker = std::thread([poster, &inner, &steps] {
                poster.post([&inner, &steps] {
                    steps.push_back("worker closes inner");
                    inner.close();
                });
            });
        });
        inner.wait();
        steps.push_back("inner wait returned, grab with " + grab_holder());
        outer.close();
    });
    outer.show();
    outer.wait();
    worker.join();
    steps.push_back("outer wait returned");
    EXPECT_EQ(steps, (std::vector<std::string>{"inner holds the grab", "worker closes inner",
                                               "inner wait returned, grab with .outer", "outer wait returned"}));
    EXPECT_EQ(grab_holder(), "");
    outer.wait();  // already closed: returns at once
}

TEST_F(ModalTest, TkDialogsOpenedFromAModalWindowGiveItTheGrabBack)
{
    tk::ModalWindow settings(interp(), ".settings", "", "Settings");
    settings.show();
    pump_until_grabbed(".settings");
    tk::TkDialogs dialogs(interp());
    when_modal(".settings.__tk__messagebox", [&] { interp().call({".settings.__tk__messagebox.ok", "invoke"}); });
    dialogs.show_error(".settings", "Settings", "The folder does not exist.");
    EXPECT_EQ(grab_holder(), ".settings");
}

TEST_F(ModalTest, ADialogDestroyedWithItsParentGivesTheGrabBackToTheHolderBefore)
{
    interp().call({"toplevel", ".main"});
    pump_until([&] { return interp().call({"winfo", "viewable", ".main"}) == "1"; });
    interp().call({"grab", "set", "-global", ".main"});
    interp().call({"toplevel", ".main.panel"});
    tk::ModalWindow dialog(interp(), ".main.panel.dialog", ".main.panel", "Dialog");
    dialog.show();
    pump_until_grabbed(".main.panel.dialog");
    interp().call({"destroy", ".main.panel"});
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(grab_holder(), ".main");
    EXPECT_EQ(interp().call({"grab", "status", ".main"}), "global");
    interp().call({"grab", "release", ".main"});
}

TEST_F(ModalTest, TheCloseButtonClosesOrRunsTheGivenAction)
{
    const auto press_close_button = [this](const std::string& path) {
        interp().call({interp().call({"wm", "protocol", path, "WM_DELETE_WINDOW"})});
    };
    tk::ModalWindow plain(interp(), ".plain", "", "Plain");
    plain.show();
    press_close_button(".plain");
    EXPECT_FALSE(plain.is_open());

    tk::ModalWindow asking(interp(), ".asking", "", "Asking");
    int requests = 0;
    asking.on_close_request([&requests] { ++requests; });
    asking.show();
    press_close_button(".asking");
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(asking.is_open());
}

TEST_F(ModalTest, AWithdrawnParentStillGetsAGrabbingDialogThatIsNotItsTransient)
{
    interp().call({"wm", "withdraw", "."});
    tk::ModalWindow prompt(interp(), ".prompt", "", "Prompt");
    prompt.show();
    pump_until_grabbed(".prompt");
    EXPECT_EQ(interp().call({"wm", "transient", ".prompt"}), "");
}

TEST_F(ModalTest, RefusesATakenPathOrAMissingParent)
{
    tk::ModalWindow taken(interp(), ".taken", "", "Taken");
    EXPECT_THROW(tk::ModalWindow(interp(), ".taken", "", "Again"), tk::TclError);
    EXPECT_THROW(tk::ModalWindow(interp(), ".orphan", ".missing", "Orphan"), tk::TclError);
    EXPECT_THROW(taken.show(".taken.missing"), tk::TclError);
    EXPECT_TRUE(taken.is_open());
}

TEST_F(ModalTest, AGrabHeldByAnotherApplicationIsTriedAgainAndTheDialogWorksMeanwhile)
{
    // Another Tk application on the display holds a grab while the dialog opens.
    tk::Interp other;
    hold_grab(other);

    tk::ModalWindow dialog(interp(), ".dialog", "", "Dialog");
    int pressed = 0;
    interp().call({"ttk::button", ".dialog.ok", "-command", interp().command([&pressed] { ++pressed; })});
    interp().call({"pack", ".dialog.ok"});
    dialog.show(".dialog.ok");
    pump_until([&] { return interp().call({"winfo", "viewable", ".dialog"}) == "1"; });
    pump_past(std::chrono::milliseconds(120));
    EXPECT_NE(grab_holder(), ".dialog") << "the other application still holds the grab";
    interp().call({".dialog.ok", "invoke"});
    EXPECT_EQ(pressed, 1) << "the dialog works without the grab";

    other.call({"grab", "release", ".holder"});
    pump_until_grabbed(".dialog");
    EXPECT_EQ(interp().call({"focus", "-lastfor", ".dialog"}), ".dialog.ok");
    other.call({"destroy", ".holder"});
}

TEST_F(ModalTest, ADialogWhoseGrabStaysRefusedStaysOpenWithTheFocusAndNoError)
{
    tk::Interp other;
    hold_grab(other);

    tk::ModalWindow dialog(interp(), ".dialog", "", "Dialog");
    interp().call({"ttk::entry", ".dialog.name"});
    interp().call({"pack", ".dialog.name"});
    dialog.show(".dialog.name");
    pump_past(std::chrono::milliseconds(1500));  // every retry has been refused
    EXPECT_TRUE(dialog.is_open());
    EXPECT_NE(grab_holder(), ".dialog");
    EXPECT_EQ(interp().call({"focus", "-lastfor", ".dialog"}), ".dialog.name");
    other.call({"grab", "release", ".holder"});
    other.call({"destroy", ".holder"});
}

} // namespace
} // namespace tk_tests
