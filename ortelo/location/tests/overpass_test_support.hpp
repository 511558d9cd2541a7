#pragma once

#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/tests/web_test_support.hpp"

#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace web_test {

// Four fake interpreters (two global, "CH", "IE"+"GB") and two pools over them with a fake
// clock: `pool_` waits long enough for any answer however busy the machine is, `quick_pool_`
// gives up after 300 ms, for the fakes that never answer in time.
class OverpassFakesTest : public WebServiceTest {
protected:
    OverpassFakesTest() : pool_(endpoints(), timing(std::chrono::seconds(60))), quick_pool_(endpoints(), timing(QUICK)) {}

    // A time-out that a fake delayed by SLOW always passes.
    static constexpr std::chrono::milliseconds QUICK{300};
    // The delay of a fake that answers too late for QUICK.
    static constexpr std::chrono::seconds SLOW{10};

    // Returns the table of the four fakes.
    [[nodiscard]] ortelo::OverpassEndpoints endpoints() const
    {
        return ortelo::OverpassEndpoints{{url(0), url(1)}, {{url(2), {"CH"}}, {url(3), {"IE", "GB"}}}};
    }
    // Returns the fake clock with these probe and query time-outs.
    [[nodiscard]] ortelo::OverpassTiming timing(std::chrono::milliseconds timeout)
    {
        return ortelo::OverpassTiming{[this] { return clock_.now(); },
                                      [this](std::chrono::milliseconds d) { clock_.sleep(d); }, timeout, timeout};
    }

    // Returns the interpreter address of fake `i`.
    [[nodiscard]] std::string url(int i) const { return services_[i].base_url() + "/api/interpreter"; }
    // Returns the host of fake `i` as status lines name it.
    [[nodiscard]] std::string host(int i) const { return "127.0.0.1:" + std::to_string(services_[i].port()); }
    // Makes fake `i` answer every request (probes included) with `response`.
    void answer(int i, testing_kit::FakeResponse response)
    {
        services_[i].on("GET", "/api/interpreter", std::move(response));
    }

    std::array<testing_kit::FakeHttpService, 4> services_;
    FakeClock clock_;
    ortelo::OverpassPool pool_;
    ortelo::OverpassPool quick_pool_;
};

} // namespace web_test
