#include "tk_fixture.hpp"

#include "tk/testing/event_pump.hpp"

#include <chrono>

namespace tk_tests {

void TkTest::pump_until(const std::function<bool()>& done)
{
    tk::testing::pump_until(done, std::chrono::seconds(10));
}

void TkTest::pump_past(std::chrono::milliseconds delay)
{
    tk::testing::pump_past(interp(), delay);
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
