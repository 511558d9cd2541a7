#include "tk_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tk_tests {

void TkTest::SetUp()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_FAIL() << "DISPLAY is not set: the Tk tests need an X server; run them under xvfb-run "
                        "(scripts/test does)";
    }
    interp_.emplace();
    interp_->set_error_reporter([this](std::string_view message) { errors_.emplace_back(message); });
}

void TkTest::TearDown()
{
    EXPECT_TRUE(errors_.empty()) << "unexpected reported error: " << (errors_.empty() ? "" : errors_.front());
    interp_.reset();
}

std::vector<std::string> TkTest::take_errors()
{
    return std::exchange(errors_, {});
}

void TkTest::pump_until(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            FAIL() << "condition not reached within 10 s";
        }
        if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void TkTest::pump_past(std::chrono::milliseconds delay)
{
    bool fired = false;
    interp().after(delay, [&fired] { fired = true; });
    pump_until([&fired] { return fired; });
}

void TkTest::when_modal(const std::string& path, std::function<void()> act)
{
    if (interp().call({"grab", "current"}) == path) {
        act();
        return;
    }
    interp().after(std::chrono::milliseconds(5), [this, path, act = std::move(act)] { when_modal(path, act); });
}

tk::Palette TkTest::palette()
{
    return tk::Palette{"#f4f5f7", "#ffffff", "#5b52d4", "#7068e0", "#1a1a2e", "#6b7080", "#1a8a52",
                       "#d03040", "#b87a00", "#9098a8", "#d8dce4", "#f0f1f4", "#fafbfc"};
}

} // namespace tk_tests
