#include "ortelo/location/overpass_pool.hpp"

#include "ortelo/core/settings.hpp"

#include "ortelo/location/tests/overpass_test_support.hpp"

#include <cstdlib>

namespace ortelo {
namespace {

using testing_kit::FakeHttpService;
using testing_kit::FakeResponse;

using OverpassPoolTest = web_test::OverpassFakesTest;

TEST_F(OverpassPoolTest, UntestedEndpointsCountAsHealthy)
{
    EXPECT_FALSE(pool_.all_overpass_down());
    EXPECT_FALSE(pool_._overpass_unavailable());
    EXPECT_EQ(pool_._get_available_endpoints(""), (std::vector<std::string>{url(0), url(1)}));
    EXPECT_TRUE(pool_.overpass_state().empty());
    EXPECT_EQ(pool_.endpoints().all(), (std::vector<std::string>{url(0), url(1), url(2), url(3)}));
}

TEST_F(OverpassPoolTest, RestrictedEndpointsServeOnlyTheirCountries)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"ch", {url(0), url(1), url(2)}}, {"CH", {url(0), url(1), url(2)}}, {"GB", {url(0), url(1), url(3)}},
        {"ie", {url(0), url(1), url(3)}}, {"DE", {url(0), url(1)}},         {"", {url(0), url(1)}},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(pool_._get_available_endpoints(code), expected) << code;
    }
}

TEST_F(OverpassPoolTest, ProbeMarksEachEndpointAndCountsTheHealthyOnes)
{
    answer(0, FakeResponse::text("{}"));
    answer(1, FakeResponse::status_only(400, "bad query"));
    answer(2, FakeResponse::status_only(503));
    answer(3, FakeResponse::text("{}"));
    pool_._cooldown_endpoint(url(3));  // a probe clears cool-downs

    web_test::Lines lines;
    EXPECT_EQ(pool_.check_overpass_endpoints(lines.callback()), 3);

    EXPECT_EQ(lines.all(), (std::vector<std::string>{
                               "Testing " + host(0) + "...", "  " + host(0) + ": OK",
                               "Testing " + host(1) + "...", "  " + host(1) + ": OK",
                               "Testing " + host(2) + "...", "  " + host(2) + ": unavailable (HTTP 503)",
                               "Testing " + host(3) + "...", "  " + host(3) + ": OK"}));
    const auto state = pool_.overpass_state();
    EXPECT_EQ(state.at(url(0)), EndpointState::healthy());
    EXPECT_EQ(state.at(url(1)), EndpointState::healthy());
    EXPECT_EQ(state.at(url(2)), EndpointState::dead());
    EXPECT_EQ(state.at(url(3)), EndpointState::healthy());
    EXPECT_EQ(log_count("[INFO] Overpass endpoints: 3/4 alive"), 1);
    EXPECT_EQ(log_count("[INFO] Overpass OK: " + host(1) + " (HTTP 400)"), 1);
    EXPECT_EQ(log_count("[WARNING] Overpass DEAD at startup: " + host(2) + " (HTTP 503)"), 1);
    const auto query = services_[0].requests().at(0);
    EXPECT_EQ(query.param("data"), "[out:json][timeout:3];out;");
}

TEST_F(OverpassPoolTest, AProbeThatTimesOutMarksItsEndpointDead)
{
    FakeResponse slow = FakeResponse::text("{}");
    slow.delay = SLOW;
    answer(2, slow);
    web_test::Lines lines;
    (void)quick_pool_.check_overpass_endpoints(lines.callback());
    const auto all = lines.all();
    ASSERT_EQ(all.size(), 8U);
    EXPECT_EQ(all[5], "  " + host(2) + ": unavailable (timeout)");
    EXPECT_EQ(quick_pool_.state_of(url(2)), EndpointState::dead());
    EXPECT_EQ(log_count("[WARNING] Overpass DEAD at startup: " + host(2) + " (timeout)"), 1);
}

TEST_F(OverpassPoolTest, ProbeCountsRateLimitsAndLostConnectionsAsDead)
{
    answer(0, FakeResponse::status_only(429));
    answer(1, FakeResponse::status_only(504));
    answer(2, FakeResponse::text("{}"));
    const std::string unreachable = [] {
        FakeHttpService gone;
        return gone.base_url() + "/api/interpreter";
    }();
    OverpassPool pool{OverpassEndpoints{{url(0), url(1), unreachable}, {{url(2), {"CH"}}}}};
    web_test::Lines lines;
    EXPECT_EQ(pool.check_overpass_endpoints(lines.callback()), 1);
    const auto all = lines.all();
    ASSERT_EQ(all.size(), 8U);
    EXPECT_EQ(all[1], "  " + host(0) + ": unavailable (HTTP 429)");
    EXPECT_EQ(all[3], "  " + host(1) + ": unavailable (HTTP 504)");
    EXPECT_EQ(all[5], "  " + endpoint_host(unreachable) + ": unavailable (ConnectionError)");
    EXPECT_EQ(pool.state_of(unreachable), EndpointState::dead());
    EXPECT_EQ(log_count("[WARNING] Overpass DEAD at startup: " + endpoint_host(unreachable) + " ("), 1);
    EXPECT_EQ(log_count("Overpass endpoints: 1/4 alive"), 1);
    EXPECT_TRUE(pool.all_overpass_down());
    EXPECT_TRUE(pool._overpass_unavailable());
}

TEST_F(OverpassPoolTest, CooldownKeepsAnEndpointOutUntilItEnds)
{
    pool_._cooldown_endpoint(url(0));
    EXPECT_EQ(pool_.state_of(url(0)), EndpointState::cooling_until(clock_.now() + 60));
    EXPECT_EQ(log_count("[WARNING] Overpass cooldown 60s: " + host(0)), 1);
    clock_.advance(59.5);
    EXPECT_EQ(pool_._get_available_endpoints(""), std::vector<std::string>{url(1)});
    clock_.advance(0.5);  // exactly the end
    EXPECT_EQ(pool_._get_available_endpoints(""), (std::vector<std::string>{url(0), url(1)}));
    EXPECT_EQ(pool_.state_of(url(0)), EndpointState::healthy());
}

TEST_F(OverpassPoolTest, RunOutCooldownIsUsableButStillUnavailableUntilChosen)
{
    pool_.set_state(url(0), EndpointState::dead());
    pool_._cooldown_endpoint(url(1));
    EXPECT_TRUE(pool_.all_overpass_down());
    EXPECT_TRUE(pool_._overpass_unavailable());
    clock_.advance(60);
    EXPECT_FALSE(pool_.all_overpass_down());
    EXPECT_TRUE(pool_._overpass_unavailable());
    EXPECT_EQ(pool_._get_available_endpoints(""), std::vector<std::string>{url(1)});
    EXPECT_FALSE(pool_.all_overpass_down());
    EXPECT_FALSE(pool_._overpass_unavailable());
}

TEST_F(OverpassPoolTest, RestrictedEndpointsNeverDecideTheGlobalTests)
{
    pool_._cooldown_endpoint(url(2));
    pool_.set_state(url(3), EndpointState::dead());
    EXPECT_FALSE(pool_.all_overpass_down());
    EXPECT_FALSE(pool_._overpass_unavailable());
}

TEST_F(OverpassPoolTest, CooldownLengthFollowsTheSetting)
{
    S.set("overpass_cooldown_sec", 5);
    pool_._cooldown_endpoint(url(1));
    EXPECT_EQ(pool_.state_of(url(1)), EndpointState::cooling_until(clock_.now() + 5));
    EXPECT_EQ(log_count("Overpass cooldown 5s: " + host(1)), 1);
}

TEST(OverpassEndpointTables, ComeFromTheEnvironmentWhenSet)
{
    struct Case {
        const char* value;
        std::vector<std::string> global;
        std::vector<std::string> restricted;
    };
    const auto defaults = default_overpass_endpoints();
    ASSERT_EQ(defaults.global.size(), 2U);
    ASSERT_EQ(defaults.restricted.size(), 2U);
    EXPECT_EQ(defaults.restricted[0].second, (std::set<std::string>{"CH"}));
    EXPECT_EQ(defaults.restricted[1].second, (std::set<std::string>{"IE", "GB"}));
    for (const auto& url : defaults.all()) {
        EXPECT_EQ(url.rfind("https://", 0), 0U) << url;
        EXPECT_TRUE(url.ends_with("/api/interpreter")) << url;
    }
    const Case cases[] = {
        {"http://127.0.0.1:1/a, http://127.0.0.1:2/b ,http://127.0.0.1:3/c,http://127.0.0.1:4/d",
         {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b"}, {"http://127.0.0.1:3/c", "http://127.0.0.1:4/d"}},
        {"http://127.0.0.1:1/a,http://127.0.0.1:2/b", {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b"}, {}},
        {"a,b,c,d,e", {"a", "b", "c"}, {"d", "e"}},
        {" , ", defaults.global, {defaults.restricted[0].first, defaults.restricted[1].first}},
    };
    for (const auto& c : cases) {
        ::setenv("ORTELO_OVERPASS_URLS", c.value, 1);
        const auto endpoints = overpass_endpoints_from_environment();
        EXPECT_EQ(endpoints.global, c.global) << c.value;
        std::vector<std::string> restricted;
        for (const auto& entry : endpoints.restricted) {
            restricted.push_back(entry.first);
        }
        EXPECT_EQ(restricted, c.restricted) << c.value;
        if (endpoints.restricted.size() == 2) {
            EXPECT_EQ(endpoints.restricted[0].second, (std::set<std::string>{"CH"}));
            EXPECT_EQ(endpoints.restricted[1].second, (std::set<std::string>{"IE", "GB"}));
        }
    }
    ::unsetenv("ORTELO_OVERPASS_URLS");
    EXPECT_EQ(overpass_endpoints_from_environment().all(), defaults.all());
}

TEST(OverpassEndpointTables, HostIsBetweenTheSlashesAndTheNextSlash)
{
    EXPECT_EQ(endpoint_host("https://overpass.example.org/api/interpreter"), "overpass.example.org");
    EXPECT_EQ(endpoint_host("http://127.0.0.1:8080/api/interpreter"), "127.0.0.1:8080");
    EXPECT_EQ(endpoint_host("https://host.only"), "host.only");
}

TEST_F(OverpassPoolTest, ProcessWidePoolUsesTheEnvironmentAddresses)
{
    ::setenv("ORTELO_OVERPASS_URLS", (url(0) + "," + url(1)).c_str(), 1);
    answer(0, FakeResponse::text("{}"));
    answer(1, FakeResponse::status_only(503));
    EXPECT_EQ(check_overpass_endpoints(), 1);
    EXPECT_EQ(_get_available_endpoints("CH"), std::vector<std::string>{url(0)});
    _cooldown_endpoint(url(0));
    EXPECT_TRUE(all_overpass_down());
    EXPECT_TRUE(_overpass_unavailable());
    EXPECT_EQ(services_[0].requests().size(), 1U);
}

} // namespace
} // namespace ortelo
