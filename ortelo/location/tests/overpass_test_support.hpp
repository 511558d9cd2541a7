#pragma once

#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/tests/web_test_support.hpp"

#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace web_test {

// Four fake interpreters (two global, "CH", "IE"+"GB") and a pool over them with a fake clock.
class OverpassFakesTest : public WebServiceTest {
protected:
    OverpassFakesTest()
        : pool_(ortelo::OverpassEndpoints{{url(0), url(1)}, {{url(2), {"CH"}}, {url(3), {"IE", "GB"}}}},
                ortelo::OverpassTiming{[this] { return clock_.now(); },
                                       [this](std::chrono::milliseconds d) { clock_.sleep(d); },
                                       std::chrono::milliseconds(300), std::chrono::milliseconds(300)})
    {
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
};

} // namespace web_test
