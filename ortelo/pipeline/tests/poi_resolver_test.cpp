#include "ortelo/pipeline/poi_resolver.hpp"

#include "ortelo/core/haversine.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/tests/web_test_support.hpp"
#include "ortelo/pipeline/tests/pipeline_test_support.hpp"
#include "platform/event.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using pipeline_test::north;
using testing_kit::FakeResponse;

constexpr double LAT = 60.45;  // Turku
constexpr double LON = 22.27;

// A fresh location result from Nominatim for Finland.
GeoInfo finland(std::string poi = "")
{
    return GeoInfo{"Finland", "FI", "Varsinais-Suomi", "Turku", "Keskusta", std::move(poi)};
}

// One offline POI row `metres` north of the base point.
OfflinePoiRow offline_row(const std::string& name, double metres)
{
    return OfflinePoiRow{name, north(LAT, metres), LON, "amenity", "cafe", "", ""};
}

// A started Ortelo with a fresh geocache.db, one fake Overpass interpreter (dead unless a test
// revives it), a recording log and a scripted chooser.
class PoiStepTest : public web_test::WebServiceTest {
protected:
    PoiStepTest()
        : pool_(OverpassEndpoints{{overpass_.base_url() + "/api/interpreter"}, {}},
                OverpassTiming{{}, {}, 60s, 60s}),
          cache_(geocache_db_path())
    {
        pool_.set_state(url(), EndpointState::dead());
    }

    // Returns the fake interpreter's address.
    [[nodiscard]] std::string url() const { return overpass_.base_url() + "/api/interpreter"; }

    // Returns the cluster input at `metres` north of the base point.
    [[nodiscard]] static PoiStepInput at(double metres, GeoInfo geo = finland(), bool sweep = true, bool quick = false)
    {
        return PoiStepInput{{north(LAT, metres), LON}, std::move(geo), {"/p/a.jpg", "/p/b.jpg"}, 2, true, sweep, quick};
    }

    // Runs the POI step with the fixture's services.
    std::string resolve(const PoiStepInput& input)
    {
        const PoiStepServices services{cache_,
                                       pool_,
                                       [this](const std::string& level, const std::string& message) {
                                           lines_.add(level, message);
                                       },
                                       [this](const std::string& message) { lines_.add("info", "  " + message); },
                                       [this](const PoiChooserRequest& request) { return choose(request); },
                                       auto_download_,
                                       {},
                                       pause_,
                                       true};
        return resolve_cluster_poi(input, memory_, services);
    }

    // The scripted chooser: records the request and gives the next scripted answer.
    std::optional<std::string> choose(const PoiChooserRequest& request)
    {
        requests_.push_back(request);
        if (on_ask_) {
            on_ask_(request);
        }
        EXPECT_FALSE(answers_.empty()) << "the chooser was asked more often than scripted";
        if (answers_.empty()) {
            return std::nullopt;
        }
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    testing_kit::FakeHttpService overpass_;
    OverpassPool pool_;
    GeoCache cache_;
    PoiMemory memory_;
    pipeline_test::LogLines lines_;
    std::shared_ptr<platform::Event> pause_ = std::make_shared<platform::Event>();
    AutoDownloadCallback auto_download_;
    std::deque<std::optional<std::string>> answers_;
    std::vector<PoiChooserRequest> requests_;
    std::function<void(const PoiChooserRequest&)> on_ask_;
};

TEST_F(PoiStepTest, QuickModeTakesCustomOrSingleOfflinePoiElseTheLocationResult)
{
    struct Case {
        const char* what;
        std::optional<std::string> custom;  // custom POI at the centre
        std::vector<double> offline;        // offline POIs at these distances
        std::string result_poi;
        std::string expected;
        std::pair<std::string, std::string> line;
    };
    const std::vector<Case> cases{
        {"custom wins", "Harbour", {}, "Cafe Central", "Harbour", {"info", "  Quick POI (custom): Harbour"}},
        {"no-POI mark", "", {}, "Cafe Central", "", {"skip", "  Quick POI: location marked as no POI"}},
        {"nothing nearby", std::nullopt, {}, "Cafe Central", "Cafe Central", {"skip", "  Quick POI: no match in local DB"}},
        {"one offline POI", std::nullopt, {12.0}, "Cafe Central", "Offline 0", {"info", "  Quick POI (local DB): Offline 0"}},
        {"ambiguous", std::nullopt, {5.0, 10.0, 20.0}, "", "", {"skip", "  Quick POI: 3 candidates, skipping (ambiguous)"}},
        {"ambiguous, result POI", std::nullopt, {5.0, 10.0, 20.0}, "Cafe Central", "Cafe Central",
         {"skip", "  Quick POI: 3 candidates, skipping (ambiguous)"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GeoCache cache{data_.base() / ("quick" + std::to_string(n++) + ".db")};
        if (c.custom) {
            cache.add_custom_poi(LAT, LON, *c.custom);
        }
        std::vector<OfflinePoiRow> rows;
        for (std::size_t i = 0; i < c.offline.size(); ++i) {
            rows.push_back(offline_row("Offline " + std::to_string(i), c.offline[i]));
        }
        cache.replace_offline_pois(DownloadRecord{"FI", "Finland", "", "", "2025-01-01T00:00:00", 0, 0}, rows);
        pipeline_test::LogLines lines;
        PoiMemory memory;
        const PoiStepServices services{cache,
                                       pool_,
                                       [&](const std::string& level, const std::string& message) { lines.add(level, message); },
                                       {},
                                       [this](const PoiChooserRequest& request) { return choose(request); },
                                       {},
                                       {},
                                       pause_,
                                       true};
        EXPECT_EQ(resolve_cluster_poi(at(0, finland(c.result_poi), false, true), memory, services), c.expected);
        EXPECT_THAT(lines.all(), ElementsAre(c.line));
    }
    EXPECT_THAT(requests_, IsEmpty());
}

TEST_F(PoiStepTest, WithoutTaggingOrNeedTheLocationResultPoiIsUsed)
{
    cache_.add_custom_poi(LAT, LON, "Harbour");
    EXPECT_EQ(resolve(at(0, finland("Cafe Central"), false)), "Cafe Central");
    auto no_need = at(0, finland("Cafe Central"));
    no_need.needs_poi = false;
    EXPECT_EQ(resolve(no_need), "Cafe Central");
    EXPECT_EQ(resolve(at(0, finland(), false)), "");
    EXPECT_THAT(requests_, IsEmpty());
    EXPECT_THAT(lines_.all(), IsEmpty());
}

TEST_F(PoiStepTest, SweepTakesCustomPoisWithoutAsking)
{
    cache_.add_custom_poi(LAT, LON, "Cathedral");
    cache_.add_custom_poi(north(LAT, 5000), LON, "");
    EXPECT_EQ(resolve(at(0, finland("Cafe"))), "Cathedral");
    EXPECT_EQ(resolve(at(5000, finland("Cafe"))), "");
    EXPECT_THAT(lines_.all(), ElementsAre(std::pair<std::string, std::string>{"info", "  Custom POI: Cathedral"},
                                          std::pair<std::string, std::string>{"skip", "  Location marked as no POI (saved)"}));
    EXPECT_THAT(requests_, IsEmpty());
}

TEST_F(PoiStepTest, SkippedCentreSuppressesTheQuestionWithinTheCustomPoiRadius)
{
    answers_ = {std::string{POI_SKIP}, std::string{"Far Away"}};
    EXPECT_EQ(resolve(at(0)), "");
    EXPECT_EQ(resolve(at(45)), "");  // within custom_poi_radius_m 50 of the skipped centre
    EXPECT_EQ(requests_.size(), 1U);
    EXPECT_THAT(lines_.all(), IsEmpty());
    EXPECT_EQ(resolve(at(51)), "Far Away");
    EXPECT_EQ(requests_.size(), 2U);

    // A permanent skip is remembered the same way within the run; the pipeline stores nothing for it.
    answers_ = {std::string{POI_SKIP_PERMANENT}};
    EXPECT_EQ(resolve(at(3000)), "");
    EXPECT_EQ(resolve(at(3040)), "");
    EXPECT_EQ(requests_.size(), 3U);
    EXPECT_EQ(cache_.lookup_custom_poi(north(LAT, 3000), LON), std::nullopt);
}

TEST_F(PoiStepTest, ChosenNameIsStoredAndAutoMatchedByTheEarliestChoice)
{
    S.set("auto_match_radius_m", 400);  // beyond the reach of the stored custom POI (25 m x 10)
    auto within = [](double from, double metres) {
        double lat = north(from, metres);
        while (haversine(from, LON, lat, LON) > metres) {
            lat = std::nextafter(lat, from);
        }
        return lat;
    };
    answers_ = {std::string{"Old Mill"}, std::string{"New Mill"}};
    EXPECT_EQ(resolve(at(0)), "Old Mill");
    const auto stored = cache_.list_custom_pois();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].name, "Old Mill");
    EXPECT_EQ(stored[0].radius_m, 25.0);
    EXPECT_FALSE(stored[0].user_added);

    PoiStepInput exactly_at_limit = at(0);
    exactly_at_limit.centre.first = within(LAT, 400);
    EXPECT_EQ(resolve(exactly_at_limit), "Old Mill");
    EXPECT_TRUE(lines_.has("info", "  Auto-matched POI: Old Mill"));

    EXPECT_EQ(resolve(at(700)), "New Mill");  // 700 m from Old Mill: asked
    EXPECT_EQ(resolve(at(350)), "Old Mill");  // within 400 m of both choices: the earlier one
    EXPECT_EQ(requests_.size(), 2U);
    EXPECT_THAT(memory_.chosen_pois, ElementsAre(SessionPoi{LAT, LON, "Old Mill"}, SessionPoi{north(LAT, 700), LON, "New Mill"}));
}

TEST_F(PoiStepTest, AnswersWithoutADecisionAreNotRemembered)
{
    answers_ = {std::nullopt, std::string{}, std::string{"Gate"}};
    EXPECT_EQ(resolve(at(0)), "");
    EXPECT_EQ(resolve(at(0)), "");
    EXPECT_EQ(resolve(at(0)), "Gate");
    EXPECT_EQ(requests_.size(), 3U);
    EXPECT_THAT(memory_.skipped_poi_locations, IsEmpty());
    EXPECT_THAT(memory_.session_pois, ElementsAre(SessionPoi{LAT, LON, "Gate"}));
}

TEST_F(PoiStepTest, CandidatesListOfflineRowsAndTheLocationResultPoiOnce)
{
    cache_.replace_offline_pois(DownloadRecord{"FI", "Finland", "", "", "2025-01-01T00:00:00", 0, 0},
                                std::vector{offline_row("Kiosk", 10), offline_row("Kiosk", 20), offline_row("Museum", 30),
                                            offline_row("Beyond", 90)});
    answers_ = {std::nullopt, std::nullopt};
    (void)resolve(at(0, finland("Museum")));
    (void)resolve(at(0, finland("Old Church")));
    ASSERT_EQ(requests_.size(), 2U);
    EXPECT_THAT(requests_[0].poi_list, ElementsAre(PoiCandidate{"Kiosk", "OSM (10m)"}, PoiCandidate{"Kiosk", "OSM (20m)"},
                                                   PoiCandidate{"Museum", "OSM (30m)"}));
    EXPECT_THAT(requests_[1].poi_list,
                ElementsAre(PoiCandidate{"Old Church", "nominatim"}, PoiCandidate{"Kiosk", "OSM (10m)"},
                            PoiCandidate{"Kiosk", "OSM (20m)"}, PoiCandidate{"Museum", "OSM (30m)"}));

    const auto& request = requests_[1];
    EXPECT_THAT(request.filepaths, ElementsAre("/p/a.jpg", "/p/b.jpg"));
    EXPECT_EQ(request.lat, LAT);
    EXPECT_EQ(request.lon, LON);
    EXPECT_EQ(request.cache, &cache_);
    EXPECT_EQ(request.geo_info, finland("Old Church"));
    EXPECT_EQ(request.session_pois, &memory_.session_pois);
    EXPECT_EQ(request.cluster_size, 2);
    EXPECT_EQ(request.country_code, "FI");
    ASSERT_TRUE(request.overpass_bg);
    EXPECT_TRUE(request.overpass_bg->done.is_set());   // offline rows found: no query
    EXPECT_TRUE(request.overpass_bg->cancel.is_set());  // set once the chooser answered
}

TEST_F(PoiStepTest, WiderLookupRunsWhenTheCountryHasData)
{
    cache_.replace_offline_pois(DownloadRecord{"FI", "Finland", "", "", "2025-01-01T00:00:00", 0, 0},
                                std::vector{offline_row("Bakery", 80), offline_row("Bakery", 90), offline_row("Tower", 95)});
    bool offered = false;
    auto_download_ = [&](const std::string&, const std::string&, double, double) { return offered = true; };
    answers_ = {std::nullopt, std::nullopt};
    (void)resolve(at(0, finland("Tower")));
    EXPECT_THAT(requests_[0].poi_list, ElementsAre(PoiCandidate{"Bakery", "OSM (80m)"}, PoiCandidate{"Tower", "OSM (95m)"}));

    // A cached location result has no country code: no wider lookup and no download offer.
    GeoInfo cached = finland();
    cached.country_code.reset();
    (void)resolve(at(0, cached));
    EXPECT_THAT(requests_[1].poi_list, IsEmpty());
    EXPECT_EQ(requests_[1].country_code, "");
    EXPECT_FALSE(offered);
}

TEST_F(PoiStepTest, DownloadIsOfferedWhenNothingCoversThePlaceAndOverpassIsDown)
{
    // Only a region of Finland is downloaded, its POIs 30 km away: data for the country, but not here.
    cache_.replace_offline_pois(DownloadRecord{"FI", "Finland", "fi-north", "North", "2025-01-01T00:00:00", 0, 0},
                                std::vector{offline_row("Far Cafe", 30'000)});
    std::vector<std::tuple<std::string, std::string, double, double>> offers;
    auto_download_ = [&](const std::string& cc, const std::string& name, double lat, double lon) {
        offers.emplace_back(cc, name, lat, lon);
        cache_.replace_offline_pois(DownloadRecord{"FI", "Finland", "", "", "2025-01-02T00:00:00", 0, 0},
                                    std::vector{offline_row("Harbour Cafe", 80), offline_row("Harbour Cafe", 85)});
        return true;
    };
    answers_ = {std::nullopt};
    (void)resolve(at(0, finland("Harbour Cafe")));
    ASSERT_EQ(offers.size(), 1U);
    EXPECT_EQ(offers[0], std::make_tuple(std::string{"FI"}, std::string{"Finland"}, LAT, LON));
    EXPECT_TRUE(lines_.has("warn", "  Overpass APIs unavailable — downloading Finland local POI data..."));
    // The location result's POI was listed before the download, so the downloaded row is not added again.
    EXPECT_THAT(requests_[0].poi_list, ElementsAre(PoiCandidate{"Harbour Cafe", "nominatim"}));
    EXPECT_TRUE(requests_[0].overpass_bg->done.is_set());  // offline data now: no Overpass query

    // The whole country is downloaded now: a place without offline POIs is covered, so no new offer;
    // with Overpass down no query starts either.
    answers_ = {std::nullopt};
    (void)resolve(at(40'000));
    EXPECT_EQ(offers.size(), 1U);
    EXPECT_THAT(requests_[1].poi_list, IsEmpty());
    EXPECT_TRUE(requests_[1].overpass_bg->done.is_set());
}

TEST_F(PoiStepTest, DeclinedDownloadLeavesTheOfflineResultEmpty)
{
    cache_.replace_offline_pois(DownloadRecord{"FI", "Finland", "fi-north", "North", "2025-01-01T00:00:00", 0, 0},
                                std::vector{offline_row("Far Cafe", 30'000)});
    int offers = 0;
    auto_download_ = [&](const std::string&, const std::string&, double, double) {
        ++offers;
        return false;
    };
    answers_ = {std::nullopt, std::nullopt};
    (void)resolve(at(0));
    EXPECT_EQ(offers, 1);
    EXPECT_THAT(requests_[0].poi_list, IsEmpty());
    EXPECT_TRUE(requests_[0].overpass_bg->done.is_set());  // every endpoint dead: no query

    // With a usable endpoint the declined cluster still gets its background query.
    pool_.set_state(url(), EndpointState::cooling_until(0.0));  // a cool-down that has run out
    overpass_.on("GET", "/api/interpreter", FakeResponse::text(R"({"elements":[]})"));
    on_ask_ = [](const PoiChooserRequest& request) { EXPECT_TRUE(request.overpass_bg->done.wait_for(10s)); };
    (void)resolve(at(0));
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(overpass_.requests().size(), 1U);
}

TEST_F(PoiStepTest, BackgroundQueryResultReachesAWaitingChooser)
{
    pool_.set_state(url(), EndpointState::healthy());
    overpass_.on("GET", "/api/interpreter",
                 FakeResponse::text(R"({"elements":[{"type":"node","tags":{"name":"Fort","tourism":"attraction"}},)"
                                    R"({"type":"node","tags":{"name":"Shop"}}]})"));
    on_ask_ = [](const PoiChooserRequest& request) {
        EXPECT_TRUE(request.overpass_bg->done.wait_for(10s));
        EXPECT_THAT(request.overpass_bg->result, ElementsAre(PoiCandidate{"Fort", "attraction"}, PoiCandidate{"Shop", ""}));
    };
    answers_ = {std::string{"Fort"}};
    EXPECT_EQ(resolve(at(0)), "Fort");
    ASSERT_EQ(overpass_.requests().size(), 1U);
    EXPECT_THAT(overpass_.requests()[0].param("data"), ::testing::HasSubstr("around:100,"));
}

TEST_F(PoiStepTest, LateBackgroundAnswerIsDroppedOnceTheChooserAnswered)
{
    pool_.set_state(url(), EndpointState::healthy());
    // The service holds the query until the chooser has answered.
    auto release = std::make_shared<platform::Event>();
    overpass_.on("GET", "/api/interpreter", [release](const testing_kit::FakeRequest&) {
        release->wait_for(60s);
        return FakeResponse::text(R"({"elements":[{"type":"node","tags":{"name":"Fort"}}]})");
    });
    // The chooser answers while the service is still holding the query.
    on_ask_ = [this](const PoiChooserRequest&) {
        for (int i = 0; i < 1000 && overpass_.requests().empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(overpass_.requests().size(), 1U);
    };
    answers_ = {std::string{POI_SKIP}};
    EXPECT_EQ(resolve(at(0)), "");
    release->set();
    const auto bg = requests_.at(0).overpass_bg;
    EXPECT_TRUE(bg->cancel.is_set());
    EXPECT_TRUE(bg->done.wait_for(10s));
    EXPECT_THAT(bg->result, IsEmpty());
}

TEST_F(PoiStepTest, SessionNamesPutTheLatestChoiceFirstAndFollowTheListTheChooserEdits)
{
    S.set("session_poi_filter_radius_m", 500);
    S.set("auto_match_radius_m", 400);
    answers_ = {std::string{"A"}, std::string{"B"}, std::string{"A"}};
    EXPECT_EQ(resolve(at(0)), "A");
    EXPECT_THAT(requests_[0].session_names, IsEmpty());
    EXPECT_EQ(resolve(at(5000)), "B");
    EXPECT_THAT(requests_[1].session_names, ElementsAre("A"));  // the latest choice, however far

    // 450 m from A (beyond its custom POI and the automatic match), 4.55 km from B.
    on_ask_ = [](const PoiChooserRequest& request) {
        EXPECT_THAT(request.session_names, ElementsAre("B", "A"));
        auto& list = *request.session_pois;
        std::erase_if(list, [](const SessionPoi& entry) { return entry.name == "B"; });
    };
    EXPECT_EQ(resolve(at(450)), "A");
    on_ask_ = {};
    EXPECT_THAT(memory_.session_pois, ElementsAre(SessionPoi{LAT, LON, "A"}, SessionPoi{north(LAT, 450), LON, "A"}));
    EXPECT_EQ(memory_.chosen_pois.size(), 3U);

    // The removed name is still matched automatically near where it was chosen.
    EXPECT_EQ(resolve(at(5300)), "B");
    EXPECT_EQ(requests_.size(), 3U);

    // The same name is offered once.
    answers_ = {std::nullopt};
    (void)resolve(at(900));
    EXPECT_THAT(requests_[3].session_names, ElementsAre("A"));
}

TEST_F(PoiStepTest, AFailingChooserStillReleasesTheBackgroundQuery)
{
    on_ask_ = [](const PoiChooserRequest&) { throw std::runtime_error("dialog broke"); };
    EXPECT_THROW((void)resolve(at(0)), std::runtime_error);
    ASSERT_EQ(requests_.size(), 1U);
    EXPECT_TRUE(requests_[0].overpass_bg->cancel.is_set());
}

} // namespace
} // namespace ortelo
