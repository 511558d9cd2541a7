#include "ortelo/location/overpass_query.hpp"

#include "ortelo/core/settings.hpp"
#include "ortelo/location/tests/overpass_test_support.hpp"
#include "platform/event.hpp"


namespace ortelo {
namespace {

using testing_kit::FakeRequest;
using testing_kit::FakeResponse;

// The four fake interpreters and their pool, with the query's own checks.
class OverpassQueryTest : public web_test::OverpassFakesTest {
protected:
    // Returns how many requests fake `i` received.
    [[nodiscard]] std::size_t asked(int i) const { return services_[i].requests().size(); }
    // Puts every endpoint in a dead state.
    void all_dead()
    {
        for (int i = 0; i < 4; ++i) {
            pool_.set_state(url(i), EndpointState::dead());
        }
    }
};

// An answer with these elements.
FakeResponse elements(const std::string& list)
{
    return FakeResponse::text(R"({"version":0.6,"elements":)" + list + "}");
}

TEST(OverpassQueryText, AsksForNamedNodesAndWaysAroundThePoint)
{
    EXPECT_EQ(overpass_query_text(48.85837, 2.294481, 25),
              "[out:json][timeout:10];(node[\"name\"](around:25,48.85837,2.294481);"
              "way[\"name\"](around:25,48.85837,2.294481););out center tags;");
    EXPECT_EQ(overpass_query_text(-33.5, 151.0, 250.5),
              "[out:json][timeout:10];(node[\"name\"](around:250.5,-33.5,151);"
              "way[\"name\"](around:250.5,-33.5,151););out center tags;");
}

TEST_F(OverpassQueryTest, BuildsDistinctTypedCandidatesInAnswerOrder)
{
    answer(0, elements(R"([
        {"type":"node","tags":{"name":"Musée d'Orsay","tourism":"museum","building":"yes"}},
        {"type":"way","tags":{"name":"Café de Flore","amenity":"","shop":"coffee"}},
        {"type":"way","tags":{"name":"Musée d'Orsay","amenity":"arts_centre"}},
        {"type":"node","tags":{"name":"東京タワー"}},
        {"type":"node","tags":{"amenity":"bench"}},
        {"type":"node","tags":{"name":""}},
        {"type":"node"},
        {"type":"node","tags":{"name":"musée d'orsay","leisure":"park"}},
        {"type":"node","tags":{"name":42}},
        "not an object",
        {"type":"node","tags":["not","an","object"]}
    ])"));
    const auto places = query_overpass_pois(pool_, 48.86, 2.326, {});
    EXPECT_EQ(places, (std::vector<OverpassPoi>{{"Musée d'Orsay", "museum"},
                                                {"Café de Flore", "coffee"},
                                                {"東京タワー", ""},
                                                {"musée d'orsay", "park"}}));
    ASSERT_EQ(asked(0), 1U);
    EXPECT_EQ(services_[0].requests()[0].param("data"), overpass_query_text(48.86, 2.326, 25));
    EXPECT_EQ(asked(1), 0U);
    EXPECT_TRUE(pool_.overpass_state().empty());
}

TEST_F(OverpassQueryTest, RateLimitedEndpointCoolsDownAndTheNextAnswers)
{
    answer(0, FakeResponse::status_only(429, "slow down"));
    answer(1, elements(R"([{"tags":{"name":"Ponte Vecchio","tourism":"attraction"}}])"));
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    EXPECT_EQ(query_overpass_pois(pool_, 43.768, 11.253, options),
              (std::vector<OverpassPoi>{{"Ponte Vecchio", "attraction"}}));
    EXPECT_EQ(lines.all(), std::vector<std::string>{"Rate limited by " + host(0) + ", cooldown 60s..."});
    EXPECT_EQ(pool_.state_of(url(0)), EndpointState::cooling_until(clock_.now() + 60));
    EXPECT_EQ(pool_.state_of(url(1)), std::nullopt);
    EXPECT_EQ(log_count("[WARNING] Overpass 429 from " + url(0) + ", trying next"), 1);
}

TEST_F(OverpassQueryTest, EveryKindOfFailureCoolsDownItsEndpoint)
{
    struct Case {
        const char* label;
        FakeResponse response;
        std::string status_line;  // "" for none
        std::string log_line;
    };
    const std::vector<Case> cases = {
        {"504", FakeResponse::status_only(504), "", "Overpass 504 from " + url(0) + ", trying next"},
        {"400", FakeResponse::status_only(400, "bad query"), "Error from " + host(0) + ", cooldown 60s...",
         "Overpass error from " + url(0) + ": 400"},
        {"500", FakeResponse::status_only(500, "oops"), "Error from " + host(0) + ", cooldown 60s...",
         "Overpass error from " + url(0) + ": "},
        {"not JSON", FakeResponse::text("<html>busy</html>", "text/html"), "Error from " + host(0) + ", cooldown 60s...",
         "Overpass error from " + url(0) + ": "},
        {"not an object", FakeResponse::text("[1,2]"), "Error from " + host(0) + ", cooldown 60s...",
         "Overpass error from " + url(0) + ": "},
    };
    answer(1, elements(R"([{"tags":{"name":"Fallback"}}])"));
    for (const auto& c : cases) {
        pool_.set_state(url(0), EndpointState::healthy());
        answer(0, c.response);
        web_test::Lines lines;
        OverpassQueryOptions options;
        options.status_callback = lines.callback();
        const int logged_before = log_count(c.log_line);
        EXPECT_EQ(query_overpass_pois(pool_, 1.0, 2.0, options), (std::vector<OverpassPoi>{{"Fallback", ""}})) << c.label;
        EXPECT_EQ(pool_.state_of(url(0))->kind, EndpointState::Kind::CoolingDown) << c.label;
        EXPECT_EQ(lines.all(), c.status_line.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.status_line})
            << c.label;
        EXPECT_EQ(log_count(c.log_line), logged_before + 1) << c.label;
    }
}

TEST_F(OverpassQueryTest, ATimeOutCoolsDownItsEndpoint)
{
    FakeResponse slow = elements("[]");
    slow.delay = SLOW;
    answer(0, slow);
    answer(1, elements(R"([{"tags":{"name":"Fallback"}}])"));
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    (void)query_overpass_pois(quick_pool_, 1.0, 2.0, options);
    EXPECT_EQ(quick_pool_.state_of(url(0))->kind, EndpointState::Kind::CoolingDown);
    ASSERT_FALSE(lines.all().empty());
    EXPECT_EQ(lines.all().front(), "Timeout from " + host(0) + ", cooldown 60s...");
    EXPECT_EQ(log_count("Overpass timeout from " + url(0)), 1);
}

TEST_F(OverpassQueryTest, WhenEveryEndpointFailsTheListIsEmpty)
{
    answer(0, FakeResponse::status_only(504));
    answer(1, FakeResponse::status_only(429));
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    EXPECT_TRUE(query_overpass_pois(pool_, 1.0, 2.0, options).empty());
    EXPECT_EQ(lines.all().back(), "All Overpass servers failed for this query");
}

TEST_F(OverpassQueryTest, EmptyAnswerEndsTheCallAndIsLoggedOnlyForWideSearches)
{
    answer(0, elements(R"([{"tags":{"amenity":"bench"}},{"tags":{}}])"));
    answer(1, elements(R"([{"tags":{"name":"Never asked"}}])"));
    EXPECT_TRUE(query_overpass_pois(pool_, 60.1699, 24.9384, {}).empty());
    EXPECT_EQ(asked(1), 0U);
    EXPECT_EQ(log_count("Overpass 0 POIs"), 0);

    OverpassQueryOptions wide;
    wide.radius_m = 250;
    EXPECT_TRUE(query_overpass_pois(pool_, 60.1699, 24.9384, wide).empty());
    EXPECT_EQ(log_count("[WARNING] Overpass 0 POIs at 60.16990,24.93840 r=250m (elements=2, url=" + url(0) + ")"), 1);
    EXPECT_EQ(asked(1), 0U);
}

TEST_F(OverpassQueryTest, WithEveryEndpointDownOnlyEveryTwentiethCallRechecks)
{
    for (int i = 0; i < 4; ++i) {
        answer(i, FakeResponse::status_only(503));
    }
    all_dead();
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    for (int call = 1; call <= 19; ++call) {
        EXPECT_TRUE(query_overpass_pois(pool_, 1.0, 2.0, options).empty());
    }
    EXPECT_TRUE(lines.all().empty());
    EXPECT_EQ(pool_.skip_counter(), 19);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(asked(i), 0U);
    }

    EXPECT_TRUE(query_overpass_pois(pool_, 1.0, 2.0, options).empty());
    const auto all = lines.all();
    ASSERT_EQ(all.size(), 10U);
    EXPECT_EQ(all.front(), "Re-checking Overpass servers...");
    EXPECT_EQ(all[1], "Testing " + host(0) + "...");
    EXPECT_EQ(all.back(), "All Overpass servers still down \u2014 continuing without POI");
    EXPECT_EQ(pool_.skip_counter(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(asked(i), 1U);  // the probe only
    }
}

TEST_F(OverpassQueryTest, RecheckThatFindsOnlyARestrictedEndpointTriesNothing)
{
    answer(0, FakeResponse::status_only(503));
    answer(1, FakeResponse::status_only(503));
    answer(2, FakeResponse::text("{}"));
    answer(3, FakeResponse::status_only(503));
    S.set("overpass_recheck_interval", 1);
    all_dead();
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    options.country_code = "CH";
    EXPECT_TRUE(query_overpass_pois(pool_, 46.95, 7.44, options).empty());
    const auto all = lines.all();
    ASSERT_GE(all.size(), 3U);
    EXPECT_EQ(all[all.size() - 2], "Overpass back online (1 server(s))");
    EXPECT_EQ(all.back(), "All Overpass servers failed for this query");
    EXPECT_EQ(asked(2), 1U);  // the probe only
}

TEST_F(OverpassQueryTest, ForcedQueryRevivesEveryAdmittedEndpoint)
{
    all_dead();
    answer(0, FakeResponse::status_only(500));
    answer(1, FakeResponse::status_only(500));
    answer(2, elements(R"([{"tags":{"name":"Bundeshaus","building":"government"}}])"));
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    options.force_all_endpoints = true;
    options.continue_on_fail = false;
    options.country_code = "ch";
    EXPECT_EQ(query_overpass_pois(pool_, 46.9466, 7.4444, options),
              (std::vector<OverpassPoi>{{"Bundeshaus", "government"}}));
    EXPECT_EQ(lines.all().front(), "Trying all Overpass servers...");
    EXPECT_EQ(asked(0), 1U);
    EXPECT_EQ(asked(1), 1U);
    EXPECT_EQ(asked(2), 1U);
    EXPECT_EQ(asked(3), 0U);
    EXPECT_EQ(pool_.state_of(url(2)), EndpointState::healthy());
    EXPECT_EQ(pool_.state_of(url(3)), EndpointState::dead());

    all_dead();
    options.country_code = "";
    (void)query_overpass_pois(pool_, 46.9466, 7.4444, options);
    EXPECT_EQ(asked(2), 1U);  // no country: the restricted endpoint is not admitted
    EXPECT_EQ(asked(0), 2U);
}

// Runs the all-endpoint wait and records the countdown and the pause flag at each step.
struct WaitRecord {
    std::vector<int> countdown;
    std::vector<bool> paused_during;
};

TEST_F(OverpassQueryTest, AllEndpointWaitCountsDownThenQueries)
{
    for (int i = 0; i < 4; ++i) {
        pool_._cooldown_endpoint(url(i));
    }
    answer(0, elements(R"([{"tags":{"name":"After the wait"}}])"));
    platform::Event pause;
    platform::Event cancel;
    WaitRecord record;
    web_test::Lines lines;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    options.pause_flag = &pause;
    options.cancel_flag = &cancel;
    options.continue_on_fail = false;
    options.cooldown_callback = [&](int seconds) {
        record.countdown.push_back(seconds);
        record.paused_during.push_back(pause.is_set());
    };
    EXPECT_EQ(query_overpass_pois(pool_, 1.0, 2.0, options), (std::vector<OverpassPoi>{{"After the wait", ""}}));
    std::vector<int> expected;
    for (int s = 60; s >= 0; --s) {
        expected.push_back(s);
    }
    EXPECT_EQ(record.countdown, expected);
    EXPECT_TRUE(std::all_of(record.paused_during.begin(), record.paused_during.end() - 1, [](bool p) { return p; }));
    EXPECT_FALSE(pause.is_set());
    EXPECT_EQ(clock_.sleeps().size(), 60U);
    EXPECT_EQ(lines.all().front(), "All Overpass servers in cooldown, pausing...");
    EXPECT_EQ(log_count("[WARNING] All Overpass endpoints in cooldown, pausing..."), 1);
}

TEST_F(OverpassQueryTest, CancelEndsTheWaitAndTheCountdownStillEndsWithZero)
{
    struct Case {
        int cancel_at;  // countdown value at which cancel is set; 0: before the wait
        std::vector<int> countdown;
    };
    const Case cases[] = {{0, {0}}, {58, {60, 59, 58, 0}}};
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            pool_._cooldown_endpoint(url(i));
        }
        platform::Event pause;
        platform::Event cancel;
        if (c.cancel_at == 0) {
            cancel.set();
        }
        std::vector<int> countdown;
        OverpassQueryOptions options;
        options.pause_flag = &pause;
        options.cancel_flag = &cancel;
        options.continue_on_fail = false;
        options.cooldown_callback = [&](int seconds) {
            countdown.push_back(seconds);
            if (seconds == c.cancel_at) {
                cancel.set();
            }
        };
        EXPECT_TRUE(query_overpass_pois(pool_, 1.0, 2.0, options).empty());
        EXPECT_EQ(countdown, c.countdown);
        EXPECT_FALSE(pause.is_set());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(asked(i), 0U);
        }
    }
}

TEST_F(OverpassQueryTest, APauseSetBeforeTheWaitOutlivesIt)
{
    const bool cancelled[] = {false, true};
    for (const bool cancel_during : cancelled) {
        SCOPED_TRACE(cancel_during ? "cancelled" : "waited out");
        for (int i = 0; i < 4; ++i) {
            pool_._cooldown_endpoint(url(i));
        }
        answer(0, elements("[]"));
        S.set("overpass_cooldown_sec", 3);
        platform::Event pause;
        platform::Event cancel;
        pause.set();  // the user paused the run
        OverpassQueryOptions options;
        options.pause_flag = &pause;
        options.cancel_flag = &cancel;
        options.continue_on_fail = false;
        std::vector<int> countdown;
        options.cooldown_callback = [&](int seconds) {
            countdown.push_back(seconds);
            if (cancel_during && seconds == 2) {
                cancel.set();
            }
        };
        (void)query_overpass_pois(pool_, 1.0, 2.0, options);
        const std::vector<int> expected = cancel_during ? std::vector<int>{3, 2, 0} : std::vector<int>{3, 2, 1, 0};
        EXPECT_EQ(countdown, expected);
        EXPECT_TRUE(pause.is_set()) << "the wait cleared the user's pause";
    }
}

TEST_F(OverpassQueryTest, WaitThatEndsWithNothingUsableGivesUp)
{
    all_dead();
    S.set("overpass_cooldown_sec", 2);
    web_test::Lines lines;
    std::vector<int> countdown;
    OverpassQueryOptions options;
    options.status_callback = lines.callback();
    options.continue_on_fail = false;
    options.cooldown_callback = [&](int seconds) { countdown.push_back(seconds); };
    EXPECT_TRUE(query_overpass_pois(pool_, 1.0, 2.0, options).empty());
    EXPECT_EQ(countdown, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(lines.all().back(), "All Overpass servers unavailable");
}

TEST_F(OverpassQueryTest, ConcurrentQueriesShareThePoolSafely)
{
    answer(0, FakeResponse::status_only(429));
    answer(1, elements(R"([{"tags":{"name":"Shared"}}])"));
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (!query_overpass_pois(pool_, 1.0, 2.0, {}).empty()) {
                    ++found;
                }
                (void)pool_.all_overpass_down();
                (void)pool_.overpass_state();
            }
            suite::http_close_connections();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(found.load(), 40);
}

} // namespace
} // namespace ortelo
