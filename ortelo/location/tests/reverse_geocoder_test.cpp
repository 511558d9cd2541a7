#include "ortelo/location/reverse_geocoder.hpp"

#include "ortelo/location/tests/web_test_support.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using testing_kit::FakeHttpService;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;

// Returns a Nominatim reverse answer with this address object.
FakeResponse place(const nlohmann::json& address)
{
    return FakeResponse::text(nlohmann::json{{"place_id", 1}, {"display_name", "x"}, {"address", address}}.dump());
}

// A started Ortelo with geocache.db, a fake Nominatim service and geocoders with a fake clock:
// `geocoder_` waits long enough for any answer however busy the machine is, `quick_geocoder_`
// gives up after 300 ms, for a fake that never answers in time.
class ReverseGeocoderTest : public web_test::WebServiceTest {
protected:
    ReverseGeocoderTest()
        : cache_(geocache_db_path()),
          geocoder_(cache_, timing(60s), service_.base_url()),
          quick_geocoder_(cache_, timing(300ms), service_.base_url())
    {
        _set_nominatim_state(std::nullopt);
    }

    // Returns the fake clock with this request time-out.
    [[nodiscard]] GeocoderTiming timing(std::chrono::milliseconds timeout)
    {
        return GeocoderTiming{[this] { return clock_.now(); },
                              [this](std::chrono::milliseconds d) { clock_.sleep(d); }, timeout};
    }

    // Makes the service answer every reverse request with `response`.
    void answer(FakeResponse response) { service_.on("GET", "/reverse", std::move(response)); }
    // Returns how many reverse requests the service received.
    [[nodiscard]] std::size_t asked() const { return service_.requests("/reverse").size(); }

    FakeHttpService service_;
    web_test::FakeClock clock_;
    GeoCache cache_;
    ReverseGeocoder geocoder_;
    ReverseGeocoder quick_geocoder_;
};

TEST_F(ReverseGeocoderTest, FreshAnswerIsBuiltStoredAndThenServedFromTheCache)
{
    answer(place({{"tourism", "Helsinki Cathedral"}, {"road", "Unioninkatu"}, {"suburb", "Kruununhaka"},
                  {"city", "Helsinki"}, {"state", "Uusimaa"}, {"country", "Finland"}, {"country_code", "fi"}}));
    web_test::Lines lines;
    const auto [fresh, from_cache] = geocoder_.geocode(60.170278, 24.952222, lines.callback());
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(from_cache);
    EXPECT_EQ(*fresh, (GeoInfo{"Finland", "FI", "Uusimaa", "Helsinki", "Kruununhaka", "Helsinki Cathedral"}));
    EXPECT_EQ(nominatim_state(), true);
    EXPECT_TRUE(lines.all().empty());
    EXPECT_TRUE(clock_.sleeps().empty());  // the first request never waits

    const auto request = service_.requests("/reverse").at(0);
    EXPECT_EQ(request.param("lat"), "60.170278");
    EXPECT_EQ(request.param("lon"), "24.952222");
    EXPECT_EQ(request.param("format"), "json");
    EXPECT_EQ(request.param("accept-language"), "en");
    EXPECT_EQ(request.param("addressdetails"), "1");
    EXPECT_EQ(request.header("User-Agent"), "Ortelo/1.0");

    _set_nominatim_state(false);
    const auto [cached, hit] = geocoder_.geocode(60.1703, 24.9522);  // a few metres away
    ASSERT_TRUE(cached);
    EXPECT_TRUE(hit);
    EXPECT_EQ(*cached, (GeoInfo{"Finland", std::nullopt, "Uusimaa", "Helsinki", "Kruununhaka", "Helsinki Cathedral"}));
    EXPECT_EQ(asked(), 1U);
    EXPECT_EQ(nominatim_state(), false);  // a cache hit changes nothing

    GeoCache reopened{geocache_db_path()};
    EXPECT_EQ(reopened.lookup(60.170278, 24.952222), cached);
}

TEST_F(ReverseGeocoderTest, AddressPartsFallBackInTheirOrder)
{
    struct Case {
        nlohmann::json address;
        GeoInfo expected;
    };
    const Case cases[] = {
        {{{"town", "Grindelwald"}, {"country", "Switzerland"}, {"country_code", "ch"}},
         {"Switzerland", "CH", "", "Grindelwald", "", ""}},
        {{{"city", ""}, {"village", "Hallstatt"}, {"municipality", "Bezirk Gmunden"}},
         {"", "", "", "Hallstatt", "", ""}},
        {{{"municipality", "Ylläs"}, {"neighbourhood", "Äkäslompolo"}, {"quarter", "Q"}},
         {"", "", "", "Ylläs", "Äkäslompolo", ""}},
        {{{"quarter", "Shibuya"}, {"city", "東京都"}, {"shop", "Tower Records"}, {"leisure", "park"}},
         {"", "", "", "東京都", "Shibuya", "Tower Records"}},
        {{{"amenity", ""}, {"leisure", "Central Park"}, {"city", nullptr}, {"town", "T"}},
         {"", "", "", "T", "", "Central Park"}},
    };
    double lat = 10.0;
    for (const auto& c : cases) {
        answer(place(c.address));
        lat += 1.0;  // far from every earlier answer
        const auto [record, hit] = geocoder_.geocode(lat, 20.0);
        ASSERT_TRUE(record) << c.address.dump();
        EXPECT_FALSE(hit);
        EXPECT_EQ(*record, c.expected) << c.address.dump();
    }
}

TEST_F(ReverseGeocoderTest, AnswerWithoutAddressGivesEmptyTextsAndIsStored)
{
    answer(FakeResponse::text(R"({"place_id": 5, "display_name": "somewhere"})"));
    const auto [record, hit] = geocoder_.geocode(1.0, 2.0);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (GeoInfo{"", "", "", "", "", ""}));
    EXPECT_EQ(nominatim_state(), true);
    EXPECT_TRUE(cache_.lookup(1.0, 2.0));
}

TEST_F(ReverseGeocoderTest, OpenSeaGivesNothingSilently)
{
    answer(FakeResponse::text(R"({"error":"Unable to geocode"})"));
    web_test::Lines lines;
    const auto [record, hit] = geocoder_.geocode(0.0, -30.0, lines.callback());
    EXPECT_FALSE(record);
    EXPECT_FALSE(hit);
    EXPECT_EQ(nominatim_state(), std::nullopt);
    EXPECT_TRUE(lines.all().empty());
    EXPECT_FALSE(cache_.lookup(0.0, -30.0));
    EXPECT_EQ(log_count("Nominatim"), 0);
    (void)geocoder_.geocode(0.0, -30.0);
    EXPECT_EQ(asked(), 2U);  // asked again next time
}

TEST_F(ReverseGeocoderTest, FailedRequestsAreReportedAndLeaveTheStateFalse)
{
    FakeResponse slow = place({{"city", "Late"}});
    slow.delay = 10s;  // far past quick_geocoder_'s time-out
    const std::vector<std::pair<FakeResponse, std::string>> cases = {
        {slow, "Service timed out"},
        {FakeResponse::status_only(500, "boom"), "Non-successful status code 500"},
        {FakeResponse::status_only(429, "slow down"), "Non-successful status code 429"},
        {FakeResponse::text("<html>maintenance</html>", "text/html"), "Could not parse"},
        {FakeResponse::text(R"({"error":"Invalid key"})"), "Invalid key"},
    };
    double lat = 30.0;
    for (const auto& [response, text] : cases) {
        answer(response);
        _set_nominatim_state(true);
        clock_.advance(2.0);  // no rate-limit wait
        web_test::Lines lines;
        const int logged = log_count("[ERROR] Nominatim exception: " + text);
        auto& geocoder = text == "Service timed out" ? quick_geocoder_ : geocoder_;
        const auto [record, hit] = geocoder.geocode(lat += 1.0, 5.0, lines.callback());
        EXPECT_FALSE(record) << text;
        EXPECT_FALSE(hit);
        EXPECT_EQ(nominatim_state(), false) << text;
        ASSERT_EQ(lines.all().size(), 1U) << text;
        EXPECT_EQ(lines.all()[0].rfind("Nominatim error: " + text, 0), 0U) << lines.all()[0];
        EXPECT_EQ(log_count("[ERROR] Nominatim exception: " + text), logged + 1) << text;
    }
}

TEST_F(ReverseGeocoderTest, PositionsThatAreNoPositionAreRefusedBeforeSending)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> positions[] = {{91.0, 0.0}, {-90.5, 10.0}, {nan, 1.0}, {1.0, 181.0}};
    for (const auto& [lat, lon] : positions) {
        _set_nominatim_state(true);
        clock_.advance(2.0);  // no rate-limit wait
        web_test::Lines lines;
        const auto [record, hit] = geocoder_.geocode(lat, lon, lines.callback());
        EXPECT_FALSE(record);
        EXPECT_EQ(nominatim_state(), false);
        EXPECT_EQ(lines.all().size(), 1U);
    }
    EXPECT_EQ(asked(), 0U);
    EXPECT_EQ(log_count("[ERROR] Nominatim exception: Latitude must be in the [-90; 90] range."), 2);
}

TEST_F(ReverseGeocoderTest, RequestStartsAreAtLeastElevenTenthsOfASecondApart)
{
    answer(place({{"city", "Anywhere"}}));
    struct Case {
        double pause;  // seconds the clock moves on between the two requests
        std::vector<std::chrono::milliseconds> sleeps;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0.0, {1100ms}, {"Nominatim rate limit, waiting 1s..."}},
        {0.5, {600ms}, {"Nominatim rate limit, waiting 1s..."}},
        {0.7, {400ms}, {}},
        {1.1, {}, {}},
        {5.0, {}, {}},
    };
    double lat = -40.0;
    for (const auto& c : cases) {
        ReverseGeocoder geocoder{cache_, timing(60s), service_.base_url()};
        (void)geocoder.geocode(lat += 1.0, 0.0);
        const auto before = clock_.sleeps().size();
        clock_.advance(c.pause);
        web_test::Lines lines;
        (void)geocoder.geocode(lat += 1.0, 0.0, lines.callback());
        const auto sleeps = clock_.sleeps();
        EXPECT_EQ(std::vector<std::chrono::milliseconds>(sleeps.begin() + static_cast<long>(before), sleeps.end()), c.sleeps)
            << c.pause;
        EXPECT_EQ(lines.all(), c.lines) << c.pause;
    }
}

TEST_F(ReverseGeocoderTest, RealClockSpacesTwoRequests)
{
    answer(place({{"city", "Anywhere"}}));
    ReverseGeocoder geocoder{cache_, GeocoderTiming{{}, {}, 60s}, service_.base_url()};
    // Measured where the requests start: when the first one travels slowly, the service may
    // receive the two closer together than they were sent.
    const auto before_first = std::chrono::steady_clock::now();
    (void)geocoder.geocode(50.0, 8.0);
    (void)geocoder.geocode(51.0, 8.0);
    const auto after_second = std::chrono::steady_clock::now();
    ASSERT_EQ(service_.requests("/reverse").size(), 2U);
    EXPECT_GE(after_second - before_first, 1100ms);
}

TEST_F(ReverseGeocoderTest, AddressPartsThatAreNotTextsReachTheCaller)
{
    answer(place({{"city", 42}}));
    EXPECT_THROW((void)geocoder_.geocode(1.0, 1.0), std::runtime_error);
}

TEST(NominatimAddress, ComesFromTheEnvironmentWhenSet)
{
    ::unsetenv("ORTELO_NOMINATIM_URL");
    EXPECT_EQ(nominatim_base_url(), "https://nominatim.openstreetmap.org");
    ::setenv("ORTELO_NOMINATIM_URL", "http://127.0.0.1:8088/nominatim/", 1);
    EXPECT_EQ(nominatim_base_url(), "http://127.0.0.1:8088/nominatim");
    ::setenv("ORTELO_NOMINATIM_URL", "", 1);
    EXPECT_EQ(nominatim_base_url(), "https://nominatim.openstreetmap.org");
    ::unsetenv("ORTELO_NOMINATIM_URL");
}

} // namespace
} // namespace ortelo
