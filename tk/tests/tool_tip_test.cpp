#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tk/tool_tip.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using namespace std::chrono_literals;

class ToolTipTest : public TkTest {
protected:
    void SetUp() override
    {
        TkTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        interp().call({"wm", "geometry", ".", "300x200+0+0"});
        interp().call({"button", ".button", "-text", "Start Processing", "-command",
                       interp().command([this] { ++button_commands_; })});
        interp().call({"place", ".button", "-x", 40, "-y", 30});
        interp().update();
    }

    // Sends one event to the button.
    void send(const char* event) { interp().call({"event", "generate", ".button", event}); }

    int button_commands_ = 0;
};

TEST_F(ToolTipTest, ShowsAYellowBorderlessTipBelowTheWidgetAfterTheDelay)
{
    const std::string text = "Pause or resume the current processing.\nAlready-written metadata is kept. [x] 50%W";
    auto tip = tk::ToolTip::attach(interp(), ".button", text, 10ms);
    send("<Enter>");
    EXPECT_FALSE(tip->tip_window()) << "shown before the delay";
    pump_until([&] { return tip->tip_window().has_value(); });
    const std::string window = *tip->tip_window();
    const std::string label = window + ".text";
    interp().update();

    EXPECT_EQ(interp().call({label, "cget", "-text"}), text);
    EXPECT_EQ(interp().call({label, "cget", "-background"}), "#fffde7");
    EXPECT_EQ(interp().call({label, "cget", "-foreground"}), "#333333");
    EXPECT_EQ(interp().call({label, "cget", "-justify"}), "left");
    EXPECT_EQ(interp().call({label, "cget", "-wraplength"}), "350");
    EXPECT_EQ(interp().call({"wm", "overrideredirect", window}), "1");
    EXPECT_EQ(interp().call({"wm", "attributes", window, "-topmost"}), "1");
    const int widget_x = std::stoi(interp().call({"winfo", "rootx", ".button"}));
    const int widget_bottom = std::stoi(interp().call({"winfo", "rooty", ".button"})) +
                              std::stoi(interp().call({"winfo", "height", ".button"}));
    EXPECT_EQ(std::stoi(interp().call({"winfo", "rootx", window})), widget_x + 20);
    EXPECT_EQ(std::stoi(interp().call({"winfo", "rooty", window})), widget_bottom + 4);

    send("<Leave>");
    EXPECT_FALSE(tip->tip_window());
    EXPECT_FALSE(interp().exists(window));
}

TEST_F(ToolTipTest, ClickingClosesTheTipAndTheButtonStillWorks)
{
    int own_binding = 0;
    interp().bind(".button", "<ButtonPress>", interp().command([&own_binding] { ++own_binding; }));
    auto tip = tk::ToolTip::attach(interp(), ".button", "Start batch-processing", 1ms);
    send("<Enter>");
    pump_until([&] { return tip->tip_window().has_value(); });
    send("<ButtonPress-1>");
    EXPECT_FALSE(tip->tip_window());
    send("<ButtonRelease-1>");
    EXPECT_EQ(own_binding, 1);
    EXPECT_EQ(button_commands_, 1);

    // A click during the delay cancels the pending tip.
    send("<Enter>");
    send("<ButtonPress-1>");
    pump_past(20ms);
    EXPECT_FALSE(tip->tip_window());
}

TEST_F(ToolTipTest, NothingShowsForAnEmptyTextOrAPointerFasterThanTheDelay)
{
    auto empty = tk::ToolTip::attach(interp(), ".button", "", 1ms);
    send("<Enter>");
    pump_past(20ms);
    EXPECT_FALSE(empty->tip_window());
    send("<Leave>");

    interp().call({"label", ".other", "-text", "Quick POI only"});
    interp().call({"place", ".other", "-x", 40, "-y", 120});
    auto quick = tk::ToolTip::attach(interp(), ".other", "Automatically assigns POIs", 15ms);
    interp().call({"event", "generate", ".other", "<Enter>"});
    interp().call({"event", "generate", ".other", "<Leave>"});
    pump_past(40ms);
    EXPECT_FALSE(quick->tip_window());
}

TEST_F(ToolTipTest, UpdatedTextShowsOnTheNextHover)
{
    auto tip = tk::ToolTip::attach(interp(), ".button", "old text", 1ms);
    send("<Enter>");
    pump_until([&] { return tip->tip_window().has_value(); });
    tip->update_text("new text");
    EXPECT_EQ(interp().call({*tip->tip_window() + ".text", "cget", "-text"}), "old text");
    send("<Leave>");
    send("<Enter>");
    pump_until([&] { return tip->tip_window().has_value(); });
    EXPECT_EQ(interp().call({*tip->tip_window() + ".text", "cget", "-text"}), "new text");
}

TEST_F(ToolTipTest, LivesAsLongAsItsWidgetWithoutTheCallerHoldingIt)
{
    std::weak_ptr<tk::ToolTip> watch = tk::ToolTip::attach(interp(), ".button", "kept by the bindings", 5ms);
    EXPECT_FALSE(watch.expired());
    send("<Enter>");  // pending delay when the widget goes
    interp().call({"destroy", ".button"});
    EXPECT_TRUE(watch.expired());
    pump_past(20ms);  // the timer finds nothing to show, and reports nothing
}

} // namespace
} // namespace tk_tests
