// The POI chooser's wider search: the pure radius and button rules, and under Xvfb the search
// against offline POIs in a temporary geocache.db and a fake Overpass interpreter on 127.0.0.1.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache_records.hpp"
#include "ortelo/ui/poi_chooser_dialog.hpp"
#include "ortelo/ui/tests/poi_chooser_fixture.hpp"
#include "ortelo/ui/wider_search.hpp"
#include "testing/fake_http_service.hpp"

namespace {

using namespace std::chrono_literals;
using ortelo::S;
using ortelo::ui::next_wider_radius;
using ortelo::ui::POIChooserDialog;
using ortelo::ui::wider_button_after;
using ortelo::ui::WiderButton;
using ortelo_ui_test::LAT;
using ortelo_ui_test::LON;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;

// Returns the radii of successive presses until the button gives up, for the largest radius `max`.
std::vector<int> presses(int max)
{
    std::vector<int> radii;
    std::optional<int> last;
    for (;;) {
        const int radius = next_wider_radius(last, max);
        radii.push_back(radius);
        last = radius;
        if (!wider_button_after(0, radius, max).enabled) {
            return radii;
        }
    }
}

TEST(WiderSearchRules, RadiiDoubleFrom250UpToTheLargest)
{
    EXPECT_EQ(presses(100), std::vector<int>{250});
    EXPECT_EQ(presses(250), std::vector<int>{250});
    EXPECT_EQ(presses(1500), (std::vector<int>{250, 500, 1000, 1500}));
    EXPECT_EQ(presses(2000), (std::vector<int>{250, 500, 1000, 2000}));
    EXPECT_EQ(presses(3000), (std::vector<int>{250, 500, 1000, 2000, 3000}));
}

TEST(WiderSearchRules, ButtonTextsAndTheEmptyWarning)
{
    EXPECT_EQ(wider_button_after(3, 250, 2000), (WiderButton{"+3 found | Widen to 500m", true}));
    EXPECT_EQ(wider_button_after(0, 1000, 1500), (WiderButton{"+0 found | Widen to 1500m", true}));
    EXPECT_EQ(wider_button_after(2, 250, 100), (WiderButton{"+2 found | Max range reached", false}));
    EXPECT_EQ(wider_button_after(0, 2000, 2000), (WiderButton{"+0 found | Max range reached", false}));
    EXPECT_EQ(ortelo::ui::wider_search_empty_warning(60.451666, -22.2, 500),
              "Wider search: 0 results at 60.45167,-22.20000 r=500m");
}

// Answers of the fake interpreter that the test can hold back until it releases them.
class HeldAnswers {
public:
    // Returns the handler: probes answer at once, searches wait while held.
    testing_kit::FakeHandler handler()
    {
        return [this](const FakeRequest& request) {
            if (request.param("data").find("around:") != std::string::npos) {
                std::unique_lock lock(mutex_);
                ++searches_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !held_; });
                return FakeResponse::text(R"({"version":0.6,"elements":)" + elements_ + "}");
            }
            return FakeResponse::text(R"({"version":0.6,"elements":[]})");
        };
    }
    // Sets the elements searches answer with.
    void answer(std::string elements)
    {
        const std::lock_guard lock(mutex_);
        elements_ = std::move(elements);
    }
    // Holds (true) or releases the answers.
    void hold(bool held)
    {
        const std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    // Returns how many searches arrived.
    int searches() const
    {
        const std::lock_guard lock(mutex_);
        return searches_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int searches_ = 0;
    std::string elements_ = "[]";
};

class WiderSearchTest : public ortelo_ui_test::PoiChooserTest {
protected:
    void SetUp() override
    {
        PoiChooserTest::SetUp();
        overpass_.on("GET", "/api/interpreter", answers_.handler());
        backup_.on("GET", "/api/interpreter", answers_.handler());
        ortelo::OverpassEndpoints endpoints;
        endpoints.global = {overpass_.base_url() + "/api/interpreter", backup_.base_url() + "/api/interpreter"};
        make_pool(std::move(endpoints));
        request_.poi_list = {{"Cathedral", "OSM (12m)"}};
        request_.session_names = {"Harbour Café", "cherry"};
        build();
        wait_for_probe();
    }

    void TearDown() override
    {
        answers_.hold(false);
        if (dialog_) {
            wait_for_search();
            dialog_.reset();
        }
        S.reset_to_defaults();
        PoiChooserTest::TearDown();
    }

    // Stores offline POIs `metres` north of the centre.
    void add_offline(const std::vector<std::pair<std::string, int>>& places)
    {
        std::vector<ortelo::OfflinePoiRow> rows;
        for (const auto& [name, metres] : places) {
            rows.push_back({name, LAT + metres / 111'195.0, LON, "amenity", "cafe", "", "Turku"});
        }
        ortelo::DownloadRecord record;
        record.country_code = "FI";
        cache_->replace_offline_pois(record, rows);
    }

    // Returns the type the offline lookup gives `name` (its distance as stored).
    std::string offline_type(const std::string& name)
    {
        for (const auto& hit : cache_->lookup_geonames(LAT, LON, 5000)) {
            if (hit.name == name) {
                return "OSM (" + std::to_string(hit.distance_m) + "m)";
            }
        }
        return "?";
    }

    // Opens the dialog on this thread (no worker: nothing waits for its answer).
    void open()
    {
        dialog_.emplace(*interp_, ".", request_, nullptr, dialogs_, *pool_);
        interp_->update();
    }

    // Presses the wider-search button and returns its text right after the press.
    std::string press()
    {
        tcl({wider(), "invoke"});
        return tcl({wider(), "cget", "-text"});
    }

    // Waits until the latest search thread has ended and its answer was handled.
    void wait_for_search()
    {
        if (dialog_ && dialog_->_search_thread) {
            const auto thread = *dialog_->_search_thread;
            pump_until([&] { return !thread.is_alive(); });
        }
        interp_->update();
    }

    // Presses and waits for the answer; returns the button's text and state afterwards.
    std::pair<std::string, std::string> search()
    {
        press();
        wait_for_search();
        return {tcl({wider(), "cget", "-text"}), tcl({wider(), "cget", "-state"})};
    }

    // Returns the radius of every search the fake received, in order.
    std::vector<int> asked_radii()
    {
        std::vector<int> radii;
        for (const auto& request : overpass_.requests("/api/interpreter")) {
            const std::string data = request.param("data");
            const auto at = data.find("around:");
            if (at != std::string::npos) {
                radii.push_back(std::stoi(data.substr(at + 7)));
            }
        }
        return radii;
    }

    std::string wider() { return dialog_->_search5x_btn; }

    testing_kit::FakeHttpService overpass_;  // asked first
    testing_kit::FakeHttpService backup_;    // asked when the first fails
    HeldAnswers answers_;
    std::optional<POIChooserDialog> dialog_;
};

TEST_F(WiderSearchTest, APressAddsOfflineThenOnlineHitsAndRebuildsTheList)
{
    add_offline({{"Cathedral", 50}, {"Harbour Café", 100}, {"Old Mill", 200}, {"Far Tower", 400}});
    answers_.answer(R"([{"tags":{"name":"Tower Bar","amenity":"bar"}},{"tags":{"name":"Old Mill","shop":"x"}},
                       {"tags":{"name":"Tower Bar","amenity":"pub"}},{"tags":{"name":"Quay"}}])");
    answers_.hold(true);
    open();
    tcl({listbox(), "selection", "clear", 0, "end"});
    tcl({listbox(), "selection", "set", 2});
    EXPECT_EQ(press(), "Searching 250m...");
    EXPECT_EQ(tcl({wider(), "cget", "-state"}), "disabled");
    EXPECT_EQ(rows().size(), 5U);  // the offline hits show only with the online answer
    answers_.hold(false);
    wait_for_search();
    EXPECT_EQ(rows(), (std::vector<std::string>{"  (Save empty POI)", "  Cathedral  (OSM (12m))",
                                                 "  Harbour Café  (" + offline_type("Harbour Café") + ")",
                                                 "  Old Mill  (" + offline_type("Old Mill") + ")",
                                                 "  Tower Bar  (bar)", "  Quay", "  + Add your own...",
                                                 "  + cherry"}));
    EXPECT_EQ(selection(), "0");
    EXPECT_EQ(tcl({wider(), "cget", "-text"}), "+4 found | Widen to 500m");
    EXPECT_EQ(tcl({wider(), "cget", "-state"}), "normal");
    EXPECT_EQ(dialog_->_session_start_idx, 7);

    // The next press searches 500 m: only the farther offline POI is new.
    EXPECT_EQ(search(), (std::pair<std::string, std::string>{"+1 found | Widen to 1000m", "normal"}));
    EXPECT_EQ(rows()[6], "  Far Tower  (" + offline_type("Far Tower") + ")");
    EXPECT_EQ(asked_radii(), (std::vector<int>{250, 500}));
    EXPECT_EQ(run_log_.str().find("Wider search: 0 results"), std::string::npos);
}

TEST_F(WiderSearchTest, PressesFollowTheLargestRadiusAndEmptySearchesAreLogged)
{
    const struct {
        int max;
        std::vector<int> radii;
        std::vector<std::string> texts;
    } cases[] = {
        {100, {250}, {"+0 found | Max range reached"}},
        {1500,
         {250, 500, 1000, 1500},
         {"+0 found | Widen to 500m", "+0 found | Widen to 1000m", "+0 found | Widen to 1500m",
          "+0 found | Max range reached"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        S.set("overpass_max_search_radius_m", c.max);
        overpass_.clear_requests();
        run_log_.str("");
        open();
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            texts.push_back(search().first);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(tcl({wider(), "cget", "-state"}), "disabled");
        EXPECT_EQ(asked_radii(), c.radii);
        const std::string logged = run_log_.str();
        for (const int radius : c.radii) {
            EXPECT_NE(logged.find(fmt::format("Wider search: 0 results at {:.5f},{:.5f} r={}m", LAT, LON, radius)),
                      std::string::npos)
                << logged;
        }
        dialog_.reset();
    }
}

TEST_F(WiderSearchTest, StatusLinesShowCutTo30CharactersAndAFailedQueryStillApplies)
{
    add_offline({{"Old Mill", 200}});
    answers_.hold(true);
    open();
    press();
    // The query announces itself on the button while the answer is held.
    pump_until([&] { return tcl({wider(), "cget", "-text"}) == "Trying all Overpass servers..."; });
    EXPECT_EQ(tcl({wider(), "cget", "-state"}), "disabled");
    answers_.hold(false);
    wait_for_search();
    EXPECT_EQ(tcl({wider(), "cget", "-text"}), "+1 found | Widen to 500m");

    // A rate-limited first interpreter: its line shows cut to 30 characters while the second
    // one's answer is held.
    overpass_.on("GET", "/api/interpreter", FakeResponse::status_only(429, "slow down"));
    answers_.hold(true);
    press();
    const std::string line = "Rate limited by 127.0.0.1:" + std::to_string(overpass_.port()) + ", cooldown 60s...";
    pump_until([&] { return tcl({wider(), "cget", "-text"}) == line.substr(0, 30); });
    answers_.hold(false);
    wait_for_search();
    EXPECT_EQ(tcl({wider(), "cget", "-text"}), "+0 found | Widen to 1000m");

    // Every interpreter failing: the answer is still applied and the button comes back.
    backup_.on("GET", "/api/interpreter", FakeResponse::status_only(500, "broken"));
    overpass_.on("GET", "/api/interpreter", FakeResponse::status_only(500, "broken"));
    EXPECT_EQ(search(), (std::pair<std::string, std::string>{"+0 found | Widen to 2000m", "normal"}));
    EXPECT_EQ(rows()[2], "  Old Mill  (" + offline_type("Old Mill") + ")");
}

TEST_F(WiderSearchTest, AnAnswerAfterTheDialogClosedIsDropped)
{
    answers_.answer(R"([{"tags":{"name":"Late Bar","amenity":"bar"}}])");
    answers_.hold(true);
    open();
    press();
    pump_until([&] { return answers_.searches() == 1; });
    const auto thread = *dialog_->_search_thread;
    key(dialog_->path(), "<Escape>");
    EXPECT_EQ(dialog_->result, std::optional<std::string>{"__skip__"});
    answers_.hold(false);
    pump_until([&] { return !thread.is_alive(); });
    interp_->update();
    EXPECT_FALSE(dialog_->is_open());
    dialog_.reset();
}

TEST_F(WiderSearchTest, ANameMergedLateDuringASearchIsListedOnce)
{
    answers_.answer(R"([{"tags":{"name":"Tower Bar","amenity":"bar"}}])");
    answers_.hold(true);
    open();
    press();
    request_.overpass_bg->result = {{"Tower Bar", "bar"}};
    request_.overpass_bg->done.set();
    pump_until([&] { return rows().size() == 6; });
    answers_.hold(false);
    wait_for_search();
    const auto shown = rows();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "  Tower Bar  (bar)"), 1);
    EXPECT_EQ(tcl({wider(), "cget", "-text"}), "+0 found | Widen to 500m");
}

} // namespace
