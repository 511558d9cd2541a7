/*
 * Pins down what C++ code may rely on when it drives Tcl through tk::Interp. Values cross in both
 * directions as plain data, never as script, and a failure inside a callback is reported to the
 * fixture's error list while a failing direct call throws. Further cases cover lifetimes, where
 * commands, timers and destroy handlers end with their window or when cancelled, and the two ways
 * run() returns. Callbacks mostly record into locals captured by reference, so the events have to
 * be pumped before those locals are checked.
 */
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tk/interp.hpp"
#include "tk/variable.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using namespace std::chrono_literals;

TEST(InterpWithoutDisplay, FailsWithAClearMessage)
{
    // The display comes back for the cases after this one in the same process.
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer be valid once the environment is
    // changed.
    const std::string kept = display == nullptr ? std::string{} : std::string{display};
    ::unsetenv("DISPLAY");
    // The message has to name both the failure and the DISPLAY variable, so that a user knows what
    // to set.
    try {
        tk::Interp interp;
        ADD_FAILURE() << "Tk started without a display";
    } catch (const tk::TclError& error) {
        EXPECT_NE(std::string(error.what()).find("DISPLAY"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("Tk could not start"), std::string::npos) << error.what();
    }
    // When DISPLAY was not set at the start it stays unset, rather than coming back as an empty
    // string.
    if (display != nullptr) {
        ::setenv("DISPLAY", kept.c_str(), 1);
    }
}

using InterpTest = TkTest;

// Texts that would run or change something if they reached Tcl as script.
std::vector<std::string> hostile_texts(const std::string& probe)
{
    // The probe appears in brackets and after a semicolon, where Tcl would run it if the text were
    // parsed as script. The explicit length 11 keeps the NUL in the middle, and also takes in the
    // literal's closing NUL; without a length the string would end after "nul".
    return {"[" + probe + "]", "[exec rm -rf ~]", "$env(HOME)", "{unbalanced", "}", "a\\nb", "50%W %% %",
            "\"quoted\" ; " + probe, "line one\nline two", "東京 ● ✓ 😀", std::string("nul\0inside", 11), ""};
}

// Sends each text along three routes: a widget option, a variable linked to a label, and an
// entry's insert command. Each must give back exactly the same bytes, including the NUL and the
// empty text.
TEST_F(InterpTest, DataReachesWidgetsLiterally)
{
    bool probe_ran = false;
    const std::string probe = interp().command([&probe_ran] { probe_ran = true; });
    tk::Variable shown(interp(), "");
    interp().call({"label", ".plain"});
    interp().call({"label", ".linked", "-textvariable", shown.name()});
    interp().call({"ttk::entry", ".entry"});
    for (const std::string& text : hostile_texts(probe)) {
        SCOPED_TRACE(text);
        interp().call({".plain", "configure", "-text", text});
        EXPECT_EQ(interp().call({".plain", "cget", "-text"}), text);
        shown.set(text);
        EXPECT_EQ(interp().call({".linked", "cget", "-text"}), text);
        // Insert adds to what is there, so the text of the previous round has to go first.
        interp().call({".entry", "delete", 0, "end"});
        interp().call({".entry", "insert", 0, text});
        EXPECT_EQ(interp().call({".entry", "get"}), text);
    }
    // Lets pending events and idle work run before the check, so a probe started late would be
    // noticed too.
    interp().update();
    EXPECT_FALSE(probe_ran);
}

TEST_F(InterpTest, CommandsGetTheirWordsAndReturnAResult)
{
    std::vector<std::string> received;
    // The command's own name is not among its arguments: the call below passes five words after
    // it, so args.size() is 5 and args.str(0) is "two words".
    const std::string name = interp().command([&received](const tk::CommandArgs& args) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            received.push_back(args.str(i));
        }
        args.set_result(tk::Obj::list({"got", static_cast<int>(args.size())}));
    });
    const tk::Obj result = interp().call_obj({name, "two words", "[x]", "{", "", "42"});
    EXPECT_EQ(received, (std::vector<std::string>{"two words", "[x]", "{", "", "42"}));
    EXPECT_EQ(result.elements(), (std::vector<std::string>{"got", "5"}));
    // An unclosed brace is no valid Tcl list, so splitting it throws instead of giving a partial
    // result.
    EXPECT_THROW((void)tk::Obj("{unbalanced").elements(), tk::TclError);

    long long whole = 0;
    double number = 0;
    const std::string numbers = interp().command([&](const tk::CommandArgs& args) {
        whole = args.integer(0);
        number = args.number(1);
    });
    interp().call({numbers, 7, 2.5});
    EXPECT_EQ(whole, 7);
    EXPECT_DOUBLE_EQ(number, 2.5);
}

// Separates two paths for errors. A command that Tcl itself rejects throws at the caller, whereas
// an exception leaving a C++ callback is caught, reported and does not disturb the call that
// triggered it.
TEST_F(InterpTest, ErrorsOfCallsAreThrownAndErrorsOfCallbacksAreReported)
{
    EXPECT_THROW(interp().call({"no_such_command"}), tk::TclError);
    EXPECT_THROW(interp().call({"label", ".x", "-no-such-option", 1}), tk::TclError);

    const std::string thrower = interp().command([] { throw std::runtime_error("callback broke"); });
    const std::string bad_args = interp().command([](const tk::CommandArgs& args) { (void)args.integer(0); });
    EXPECT_NO_THROW(interp().call({thrower}));
    EXPECT_NO_THROW(interp().call({bad_args, "not a number"}));
    // Throws something not derived from std::exception, which can only be reported as "unknown
    // exception". Pumping past the timer before the Tcl error is queued keeps the four reports in
    // a known order.
    interp().after(0ms, [] { throw 42; });
    pump_past(5ms);
    // A Tcl-side failure in the event loop (here a failing widget command) goes to the same place.
    interp().call({"after", 0, "error {tcl side failure}"});
    pump_until([this] { return errors_.size() == 4; });  // reported from an idle handler

    // Taking the errors also clears the list, which matters because a reported error left in it
    // fails the test at teardown.
    const auto errors = take_errors();
    ASSERT_EQ(errors.size(), 4U);
    EXPECT_NE(errors[0].find("callback broke"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("not a number"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("unknown exception"), std::string::npos) << errors[2];
    EXPECT_NE(errors[3].find("tcl side failure"), std::string::npos) << errors[3];
}

TEST_F(InterpTest, BindPassesEventFieldsAsDataAndRefusesScriptText)
{
    interp().call({"frame", ".target", "-width", 20, "-height", 20});
    interp().call({"pack", ".target"});
    interp().update();
    std::vector<std::string> seen;
    const std::string handler = interp().command([&seen](const tk::CommandArgs& args) {
        seen.push_back(args.str(0));
        seen.push_back(args.str(1));
    });
    // The fields arrive as arguments in the order given: %W as word 0, %d as word 1. The data
    // itself contains %W and a bracketed command, and must not be expanded a second time.
    interp().bind(".target", "<<Report>>", handler, {"%W", "%d"});
    const std::string data = "50%W [exec rm -rf ~] {x";
    interp().call({"event", "generate", ".target", "<<Report>>", "-data", data});
    EXPECT_EQ(seen, (std::vector<std::string>{".target", data}));

    // Added, not replaced: a second binding runs after the first.
    int second = 0;
    interp().bind(".target", "<<Report>>", interp().command([&second] { ++second; }));
    interp().call({"event", "generate", ".target", "<<Report>>", "-data", "again"});
    // The handler stores two strings per event, so two events give 4; a replaced binding would
    // have left it at 2.
    EXPECT_EQ(seen.size(), 4U);
    EXPECT_EQ(second, 1);

    // The one-step form: a command owned by the window, with event fields.
    std::vector<std::string> keys;
    interp().on_event(".target", "<<Report>>", [&keys](const tk::CommandArgs& args) { keys.push_back(args.str(0)); },
                      {"%d"});
    interp().call({"event", "generate", ".target", "<<Report>>", "-data", "third"});
    EXPECT_EQ(keys, (std::vector<std::string>{"third"}));
    EXPECT_EQ(second, 2);  // added after the earlier bindings, not in their place

    // A field must be a percent sign with one letter after it; a doubled or lone percent, a bare
    // letter, extra characters and brackets are all refused with std::invalid_argument.
    for (const char* field : {"%%", "%", "W", "%WW", "[x]"}) {
        EXPECT_THROW(interp().bind(".target", "<<Report>>", handler, {field}), std::invalid_argument) << field;
    }
    // The handler must be a plain command name, so text that holds a second command is refused
    // too.
    EXPECT_THROW(interp().bind(".target", "<<Report>>", "cmd; exec rm"), std::invalid_argument);
}

TEST_F(InterpTest, CommandsOwnedByAWindowGoWithIt)
{
    interp().call({"frame", ".owner"});
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    const std::string name = interp().command(".owner", [held] { ++*held; });
    // From here the closure holds the only reference, so the weak pointer expires exactly when the
    // closure is destroyed.
    held.reset();
    EXPECT_EQ(interp().call({"info", "commands", name}), name);
    interp().call({"destroy", ".owner"});
    // Destroying the window must remove the Tcl command and free what its closure captured,
    // without any call from the test.
    EXPECT_EQ(interp().call({"info", "commands", name}), "");
    EXPECT_TRUE(watch.expired());
    // The owner has to exist when the command is made, otherwise there would be no window whose
    // end could remove it.
    EXPECT_THROW((void)interp().command(".missing", [] {}), tk::TclError);
}

// Timers are created out of order, with delays of 20, 0 and 10 ms, and must run as 1, 2, 3. The
// values 99 and 100 mark callbacks that must not run: one is cancelled, the other is tied to a
// window destroyed before the loop gets to it.
TEST_F(InterpTest, TimersRunInDelayOrderAndCanBeCancelled)
{
    std::vector<int> order;
    interp().after(20ms, [&order] { order.push_back(3); });
    interp().after(0ms, [&order] { order.push_back(1); });
    const auto cancelled = interp().after(5ms, [&order] { order.push_back(99); });
    interp().after(10ms, [&order] { order.push_back(2); });
    interp().cancel_after(cancelled);
    interp().cancel_after(cancelled);  // twice is harmless

    interp().call({"frame", ".gone"});
    interp().after(0ms, interp().liveness(".gone"), [&order] { order.push_back(100); });
    interp().call({"destroy", ".gone"});

    // 30 ms lies beyond the longest delay, so a timer that wrongly survived would have run by now.
    pump_past(30ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(InterpTest, DestroyHandlersRunOnceOrAreDroppedWithTheirClosure)
{
    interp().call({"toplevel", ".owner"});
    std::vector<std::string> ran;
    auto kept = std::make_shared<int>(0);
    const std::weak_ptr<int> dropped_capture = kept;
    interp().on_destroy(".owner", [&ran] { ran.push_back("first"); });
    // The closure copies the shared pointer, and after the reset below it is the last owner, which
    // makes its release visible through the weak pointer.
    const auto dropped = interp().on_destroy(".owner", [&ran, kept] { ran.push_back("dropped"); });
    kept.reset();
    interp().on_destroy(".owner", [&ran] { ran.push_back("third"); });

    interp().drop_destroy_handler(dropped);
    EXPECT_TRUE(dropped_capture.expired());  // the closure is freed at once
    interp().drop_destroy_handler(dropped);  // again: ignored
    interp().call({"destroy", ".owner"});
    // The handlers left run once each in the order they were added; dropping the middle one does
    // not disturb its neighbours.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
}

TEST_F(InterpTest, RunEndsOnQuitAndWhenTheMainWindowGoes)
{
    // The timer is set before run() because run() blocks; quit() ends the loop but leaves the main
    // window in place.
    interp().after(0ms, [this] { interp().quit(); });
    interp().run();
    EXPECT_TRUE(interp().exists("."));

    // The same interpreter can run again after a quit. This time the loop ends because "." is
    // gone, and asking for its liveness then throws.
    interp().after(0ms, [this] { interp().call({"destroy", "."}); });
    interp().run();
    EXPECT_THROW((void)interp().liveness("."), tk::TclError);
}

} // namespace
} // namespace tk_tests
