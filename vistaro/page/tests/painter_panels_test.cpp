// The Location and Keyword Painter panels in the real page with a recording host: saved POIs,
// place suggestions, the offline-POI completion and its stale answers, the copy from a photo,
// keyword suggestions and Apply's host calls and console lines; host texts shown as text.
#include "vistaro/page/tests/page_fixture.hpp"

#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gmock/gmock.h>

#include <future>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::HOSTILE;
using vistaro::testing::PageTest;
using webview::js_literal;

// Script that types `text` into the element `selector` as the user does: value, then input.
std::string type_into(const std::string& selector, const std::string& text)
{
    // The function wrapper keeps `e` out of the page's globals, so the script can run again and
    // again. The event does not bubble, so it is meant for a listener on the box itself.
    return "(() => { const e = document.querySelector(" + js_literal(selector) + "); e.value = " +
           js_literal(text) + "; e.dispatchEvent(new Event('input')); })()";
}

// Script that gives the element with id `id` the focus event `kind` ("focus" or "blur"); the
// window never holds the keyboard focus on the shared display, so the event is sent.
std::string focus_event(const std::string& id, const std::string& kind)
{
    return "document.getElementById(" + js_literal(id) + ").dispatchEvent(new FocusEvent(" + js_literal(kind) + "))";
}

// Script giving a tools object that records Apply's runs as the toolbar's does its own: the
// progress text, then the answer or the failure, then the end of the tool.
const char* const RECORDING_TOOLS = R"(
  window.runs = [];
  window.lines = [];
  console.warn = (...args) => lines.push(['warn', ...args]);
  console.error = (...args) => lines.push(['error', args[0], String(args[1])]);
  window.testTools = {
    run: async (job) => {
      runs.push(job.text);
      try {
        job.onAnswer(await job.call());
      } catch (error) {
        console.error(job.failLabel, error);
      }
      runs.push('ended');
    },
  };
)";

// Starts the page with image records pushed in by script, as the served folder is empty, and adds
// the check that host texts made no markup.
class PainterPanelTest : public PageTest {
protected:
    // A test offers its own methods before calling this, because the page is opened here and the
    // bridge's list of names is fixed then. The final settle ensures that the records and
    // testTools are in place when it returns.
    void open_with_records(const ordered_json& records)
    {
        host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
        open_page();
        push("onMetadataBatch(" + js_literal(records) + ", -1)");
        push(RECORDING_TOOLS);
        settle();
    }

    // Checks two signs: the script in HOSTILE did not run, and no picture element exists besides
    // the cards' own. The second catches text taken as markup even when the policy keeps its
    // script from running.
    bool page_clean() { return eval("window.hacked === undefined && document.querySelectorAll('img:not(.card-img)').length === 0") == json(true); }
};

// The values overlap on purpose for the checks below: Austria and Australia share "austr" and the
// state "Wien", and HOSTILE stands both as part of a POI's name and as a state.
ordered_json location_data()
{
    return ordered_json{
        {"pois",
         ordered_json::array({ordered_json{{"name", "Home " + HOSTILE},
                                           {"lat", 52.0116},
                                           {"lon", 4.3571},
                                           {"country", "Netherlands"},
                                           {"state", "Zuid-Holland"},
                                           {"city", "Delft"},
                                           {"sublocation", ""}},
                              ordered_json{{"name", "Office"},
                                           {"lat", 48.1},
                                           {"lon", 11.5},
                                           {"country", "Germany"},
                                           {"state", "Bayern"},
                                           {"city", "München"},
                                           {"sublocation", "Altstadt"}}})},
        {"countries", {"Austria", "Australia", "Germany", "Netherlands"}},
        {"states_by_country",
         {{"Austria", {"Tirol", "Wien"}}, {"Australia", {"Victoria", "Wien"}}, {"Germany", {"Bayern", HOSTILE}}}},
        {"cities_by_country", {{"Germany", {"Berlin", "München"}}, {"Netherlands", {"Delft"}}}},
        {"sublocations_by_city", {{"München", {"Altstadt", "Schwabing"}}}},
    };
}

std::string items_of(const std::string& list_id)
{
    // The selector asks for the class `shown`, so a hidden list gives an empty array even if its
    // items are still in the document.
    return "[...document.querySelectorAll('#" + list_id + ".shown .suggestion-item')].map(e => e.textContent)";
}

// Follows one saved POI from the list into the boxes and S.locationConfig, then checks what an
// edit, closing and reopening each do to it.
TEST_F(PainterPanelTest, SavedPoisListAsTextFilterAndFillTheBoxes)
{
    host->offer_value("get_location_autocomplete", location_data());
    open_with_records(ordered_json::array());
    push("showLocationPanel()");
    ASSERT_TRUE(wait_for("document.querySelectorAll('#poiList .poi-item').length === 2"));
    EXPECT_EQ(eval("document.getElementById('locationPanel').classList.contains('shown')"), json(true));
    EXPECT_EQ(eval("[...document.querySelectorAll('#poiList .poi-name')].map(e => e.textContent)"),
              json::array({"Home " + HOSTILE, "Office"}));
    EXPECT_EQ(eval("[...document.querySelectorAll('#poiList .poi-place')].map(e => e.textContent)"),
              json::array({"Delft, Netherlands", "München, Germany"}));

    // The search ignores outer spaces and case, also for Ü, and looks beyond the name: only the
    // city München of "Office" contains this text.
    push(type_into("#poiSearch", "  MÜN "));
    EXPECT_EQ(eval("[...document.querySelectorAll('#poiList .poi-name')].map(e => e.textContent)"), json::array({"Office"}));
    push(type_into("#poiSearch", "img src"));
    // The text "img src" occurs only in the hostile name, so the first item left in the list is
    // the "Home" POI.
    push("document.querySelector('#poiList .poi-item').click()");
    EXPECT_EQ(eval("S.locationConfig"), json({{"name", "Home " + HOSTILE},
                                              {"lat", 52.0116},
                                              {"lon", 4.3571},
                                              {"country", "Netherlands"},
                                              {"state", "Zuid-Holland"},
                                              {"city", "Delft"},
                                              {"sublocation", ""}}));
    EXPECT_EQ(eval("[...document.querySelectorAll('#poiList .poi-item.selected')].length"), json(1));
    // The saved POI fills the four place boxes but leaves the downloaded-POI box empty; its name
    // lives in S.locationConfig alone.
    EXPECT_EQ(eval("['locCountry','locState','locCity','locSublocation','locDownloadedPoi']"
                   ".map(id => document.getElementById(id).value)"),
              json::array({"Netherlands", "Zuid-Holland", "Delft", "", ""}));

    // Editing a box turns the saved POI into a manual place without a name or a position.
    push(type_into("#locCity", "Den Haag"));
    EXPECT_EQ(eval("S.locationConfig"), json({{"name", ""},
                                              {"lat", nullptr},
                                              {"lon", nullptr},
                                              {"country", "Netherlands"},
                                              {"state", "Zuid-Holland"},
                                              {"city", "Den Haag"},
                                              {"sublocation", ""}}));
    EXPECT_EQ(eval("document.querySelectorAll('#poiList .poi-item.selected').length"), json(0));

    // Closing empties what was typed but the search text, and opening asks afresh.
    push("hideLocationPanel()");
    // The location data must be gone here, or the wait after reopening would pass at once on the
    // old data.
    EXPECT_EQ(eval("S.locationConfig === null && locationPainter.held().locData === null && "
                   "!document.getElementById('locationPanel').classList.contains('shown') && "
                   "document.getElementById('locCity').value === ''"),
              json(true));
    EXPECT_EQ(eval("document.getElementById('poiSearch').value"), json("img src"));
    push("showLocationPanel()");
    ASSERT_TRUE(wait_for("locationPainter.held().locData !== null"));
    // One call for each opening shows that the second did not reuse the first answer.
    EXPECT_EQ(host->count("get_location_autocomplete"), 2);
    EXPECT_TRUE(page_clean());
}

// Goes through the suggestion lists with the Country box empty, partly typed and exact, then picks
// a country with the mouse.
TEST_F(PainterPanelTest, PlaceBoxesSuggestAsTheirKeyBoxSaysAndChoosingACountryEmptiesTheRest)
{
    host->offer_value("get_location_autocomplete", location_data());
    open_with_records(ordered_json::array());
    push("showLocationPanel()");
    ASSERT_TRUE(wait_for("locationPainter.held().locData !== null"));

    // An empty Country box offers every state, merged in code-unit order.
    push(focus_event("locState", "focus"));
    // "Wien" belongs to two countries but is listed once. HOSTILE comes first because "<" has a
    // lower code than any letter.
    EXPECT_EQ(eval(items_of("locState_drop")), json::array({HOSTILE, "Bayern", "Tirol", "Victoria", "Wien"}));
    EXPECT_EQ(eval("document.querySelectorAll('#locState_drop img').length"), json(0));
    // A Country text that names no country exactly offers the states of those containing it.
    push(type_into("#locCountry", "austr"));
    EXPECT_EQ(eval(items_of("locCountry_drop")), json::array({"Austria", "Australia"}));
    push(type_into("#locState", ""));
    // "austr" is no exact country but is contained in two, ignoring case: Tirol and Wien from
    // Austria join Victoria and Wien from Australia, and the repeated Wien is dropped.
    EXPECT_EQ(eval(items_of("locState_drop")), json::array({"Tirol", "Victoria", "Wien"}));
    // The only suggestion left being the text itself hides the list.
    push(type_into("#locState", "TIROL"));
    // The comparison with the typed text ignores case, so "TIROL" counts as the suggestion "Tirol"
    // itself.
    EXPECT_EQ(eval(items_of("locState_drop")), json::array());
    // A State alone is no location.
    push(type_into("#locCountry", ""));
    EXPECT_EQ(eval("S.locationConfig"), json(nullptr));

    // These give City and Sublocation something to lose, and State still holds "TIROL", so the
    // empty boxes after the choice prove that all three were cleared.
    push(type_into("#locCity", "Berlin"));
    push(type_into("#locSublocation", "Mitte"));
    push(focus_event("locCountry", "focus"));
    // The choice is made on mousedown, which a browser sends before the blur that takes the list
    // away; a click would come after it.
    push("[...document.querySelectorAll('#locCountry_drop .suggestion-item')].find(e => e.textContent === 'Germany')"
         ".dispatchEvent(new MouseEvent('mousedown', {bubbles: true, cancelable: true}))");
    EXPECT_EQ(eval("['locCountry','locState','locCity','locSublocation'].map(id => document.getElementById(id).value)"),
              json::array({"Germany", "", "", ""}));
    EXPECT_EQ(eval("document.getElementById('locCountry_drop').classList.contains('shown')"), json(false));
    EXPECT_EQ(eval("S.locationConfig"), json({{"name", ""},
                                              {"lat", nullptr},
                                              {"lon", nullptr},
                                              {"country", "Germany"},
                                              {"state", ""},
                                              {"city", ""},
                                              {"sublocation", ""}}));
    push(focus_event("locCity", "focus"));
    // Country now names Germany exactly, so Delft from the Netherlands is not offered.
    EXPECT_EQ(eval(items_of("locCity_drop")), json::array({"Berlin", "München"}));
    // The list goes once the box has lost the focus.
    push(focus_event("locCity", "blur"));
    // This waits instead of checking once, because the list need not go within the blur event
    // itself.
    ASSERT_TRUE(wait_for("!document.getElementById('locCity_drop').classList.contains('shown')"));
    EXPECT_TRUE(page_clean());
}

// Holds back the answer to an older search until a newer one has been shown, then checks that the
// late answer is dropped, that Tab takes the completion, and what happens when no name starts with
// the typed text.
TEST_F(PainterPanelTest, TheOfflinePoiCompletionTakesOnlyTheLatestAnswerAndTabAcceptsIt)
{
    host->offer_value("get_location_autocomplete", location_data());
    // The search for "Ei" answers only when the test says so, after the search for "Eif".
    std::promise<void> release_first;
    // A std::function must be copyable, so the handler captures a shared_future; a plain future
    // could only be moved.
    std::shared_future<void> first_released = release_first.get_future().share();
    host->offer("search_downloaded_pois", [first_released](const json& args) {
        if (args.at(0) == "Ei") {
            // Blocks the thread that answers the call while the test goes on driving the page. The
            // host runs handlers outside its lock, so the later search can still be logged and
            // answered.
            first_released.wait();
            return ordered_json::array({ordered_json{{"name", "Eigerweg"}, {"lat", 46.5}, {"lon", 8.0}}});
        }
        return ordered_json::array({ordered_json{{"name", "Eiffel Tower " + HOSTILE}, {"lat", 48.85837}, {"lon", 2.294481}},
                                    ordered_json{{"name", "Eiffelturm Replica"}, {"lat", 1.0}, {"lon", 2.0}}});
    });
    open_with_records(ordered_json::array());
    push("showLocationPanel()");
    ASSERT_TRUE(wait_for("locationPainter.held().locData !== null"));
    push(type_into("#locCountry", "France"));
    push(type_into("#locCity", " Paris "));

    // One character: no search, painted as typed without a position.
    push(type_into("#locDownloadedPoi", "E"));
    EXPECT_EQ(eval("S.locationConfig.name + '|' + S.locationConfig.lat"), json("E|null"));
    push(type_into("#locDownloadedPoi", "Ei"));
    // The call is logged before its handler waits, so a count of 1 means the search for "Ei" is
    // under way; only then is the next letter typed.
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("search_downloaded_pois") == 1; }));
    push(type_into("#locDownloadedPoi", "Eif"));
    ASSERT_TRUE(wait_for("document.getElementById('poiPredictHint').textContent !== ''"));
    EXPECT_EQ(text_of("poiPredictHint"), "Eiffel Tower " + HOSTILE);
    // The info line rounds the position to four decimals, 48.85837 to 48.8584 and 2.294481 to
    // 2.2945, while the location taken by Tab keeps the full values.
    EXPECT_EQ(text_of("poiPredictInfo"), "Eiffel Tower " + HOSTILE + " (48.8584, 2.2945)");
    // The search sends the text with the country and the city, and " Paris " goes out without its
    // outer spaces.
    EXPECT_THAT(host->calls(), ::testing::Contains("search_downloaded_pois " + json::array({"Eif", "France", "Paris"}).dump()));
    // Without Tab the three letters are painted as typed.
    EXPECT_EQ(eval("S.locationConfig.name + '|' + S.locationConfig.lat"), json("Eif|null"));

    // The older search answers last and changes nothing.
    release_first.set_value();
    // The late answer has to reach the page before the checks, or an unchanged hint would prove
    // nothing.
    ASSERT_TRUE(webview::testing::wait_for_calls(*app));
    settle();
    settle();
    EXPECT_EQ(text_of("poiPredictHint"), "Eiffel Tower " + HOSTILE);
    // The older answer held one entry and the newer two, so the length tells which of them the
    // page kept.
    EXPECT_EQ(eval("locationPainter.held().poiPredictions.length"), json(2));

    const std::string tab = "(() => { const e = new KeyboardEvent('keydown', {key: 'Tab', bubbles: true, cancelable: true});"
                            " document.getElementById('locDownloadedPoi').dispatchEvent(e); return e.defaultPrevented; })()";
    // A prevented default means the page used the Tab for the completion, so the browser does not
    // also move the focus.
    EXPECT_EQ(eval(tab), json(true));
    EXPECT_EQ(eval("document.getElementById('locDownloadedPoi').value"), json("Eiffel Tower " + HOSTILE));
    EXPECT_EQ(text_of("poiPredictHint"), "");
    EXPECT_EQ(eval("S.locationConfig"), json({{"name", "Eiffel Tower " + HOSTILE},
                                              {"lat", 48.85837},
                                              {"lon", 2.294481},
                                              {"country", "France"},
                                              {"state", ""},
                                              {"city", "Paris"},
                                              {"sublocation", ""}}));

    // A text that only some names contain, not as their start: a count, nothing to accept.
    push(type_into("#locDownloadedPoi", "Tower"));
    ASSERT_TRUE(wait_for("document.getElementById('poiPredictInfo').textContent !== ''"));
    // The handler gives the same two entries for "Tower", and neither name starts with it. The
    // count is that of the answer, not of the names that contain the text.
    EXPECT_EQ(text_of("poiPredictInfo"), "2 results (no prefix match)");
    // With nothing to accept, Tab keeps its normal meaning and the box stays as typed, without a
    // position.
    EXPECT_EQ(eval(tab), json(false));
    EXPECT_EQ(eval("S.locationConfig.name + '|' + S.locationConfig.lat"), json("Tower|null"));
    EXPECT_TRUE(page_clean());
}

// Copies a photo's place into the panel, edits it and applies it twice, once with an error for one
// image and once with a call that fails as a whole.
TEST_F(PainterPanelTest, ACopyFromAPhotoFillsThePanelAndApplySendsTheLocation)
{
    host->offer_value("get_location_autocomplete", location_data());
    host->offer("paint_location", [](const json& args) {
        // The number of images picks the outcome: two give an answer that lists an error for image
        // 4, one makes the call fail.
        if (args.at(0).size() == 1)
            throw std::runtime_error{"bridge gone"};
        return ordered_json{{"updated", 1}, {"errors", ordered_json::array({ordered_json{{"idx", 4}, {"error", "locked"}}})}};
    });
    open_with_records(ordered_json::array(
        {ordered_json{{"idx", 3}, {"country", "Japan"}, {"state", "Kyōto-fu"}, {"city", "Kyōto"}, {"sublocation", "Gion"},
                      {"poi", HOSTILE}, {"gps_lat", 35.0037}, {"gps_lon", 135.7788}, {"keywords", json::array()}},
         ordered_json{{"idx", 4}, {"country", ""}, {"city", ""}, {"poi", ""}, {"keywords", json::array()}}}));
    push("showLocationPanel()");
    ASSERT_TRUE(wait_for("locationPainter.held().locData !== null"));
    // No record has index 99, so nothing is filled in and no location arises.
    push("fillLocationFromImage(99)");
    EXPECT_EQ(eval("S.locationConfig"), json(nullptr));
    push("fillLocationFromImage(3)");
    EXPECT_EQ(eval("['locCountry','locState','locCity','locSublocation','locDownloadedPoi']"
                   ".map(id => document.getElementById(id).value)"),
              json::array({"Japan", "Kyōto-fu", "Kyōto", "Gion", HOSTILE}));
    const json copied = {{"name", HOSTILE}, {"lat", 35.0037},  {"lon", 135.7788},   {"country", "Japan"},
                         {"state", "Kyōto-fu"}, {"city", "Kyōto"}, {"sublocation", "Gion"}};
    EXPECT_EQ(eval("S.locationConfig"), copied);
    // Editing a box keeps the copied POI with its position.
    push(type_into("#locSublocation", "Higashiyama"));
    // This differs from a saved POI, whose name and position are dropped as soon as a box is
    // edited.
    EXPECT_EQ(eval("S.locationConfig.lat"), json(35.0037));

    push("locationPainter.apply([3, 4], testTools)");
    // The tools add "ended" after an answer as well as after a failure, so two entries mean that
    // the run is over either way.
    ASSERT_TRUE(wait_for("runs.length === 2"));
    EXPECT_EQ(eval("runs"), json::array({"Writing location to 2 images...", "ended"}));
    json sent = copied;
    sent["sublocation"] = "Higashiyama";
    // Both sides are dumped from nlohmann::json, which sorts object keys, so the order in which
    // the page sent them does not matter.
    EXPECT_THAT(host->calls(), ::testing::Contains("paint_location " + json::array({json::array({3, 4}), sent}).dump()));
    // Errors for single images give one warning with the host's list, and the run still counts as
    // answered.
    EXPECT_EQ(eval("lines"), json::array({json::array({"warn", "Location paint errors:", json::array({{{"idx", 4}, {"error", "locked"}}})})}));

    push("runs = []; lines = []; locationPainter.apply([4], testTools)");
    ASSERT_TRUE(wait_for("runs.length === 2"));
    EXPECT_EQ(eval("runs[0]"), json("Writing location to 1 image..."));
    // The handler's exception text arrives in the page as a rejected call, hence the "Error: "
    // that String() puts before it.
    EXPECT_EQ(eval("lines"), json::array({json::array({"error", "Location paint failed:", "Error: bridge gone"})}));

    // Without a location Apply does nothing.
    push("hideLocationPanel(); runs = []; locationPainter.apply([3], testTools)");
    // Nothing is expected to happen, so there is no condition to wait for; settling gives a
    // wrongly started run time to show.
    settle();
    EXPECT_EQ(eval("runs"), json::array());
    EXPECT_EQ(host->count("paint_location"), 2);
    EXPECT_TRUE(page_clean());
}

// Fills keyword slots by typing and by picking, applies them in replace mode, then checks what
// closing keeps and what a copy from a photo puts in.
TEST_F(PainterPanelTest, KeywordSlotsSuggestFillFromAPhotoAndApplyInTheKeptMode)
{
    host->offer_value("get_keyword_autocomplete",
                      ordered_json{{"keywords", {"Beach", "beachwear", "Sea", HOSTILE, "Seaside"}}});
    host->offer_value("paint_keywords", ordered_json{{"updated", 2}, {"errors", json::array()}});
    // Nine keywords are more than the panel's six slots, which the copy at the end of the test
    // depends on.
    open_with_records(ordered_json::array({ordered_json{
        {"idx", 0}, {"keywords", {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"}}}}));
    // Slots are numbered from 0 and their placeholders from 1, so slot(0) is the box "Keyword 1".
    const auto slot = [](int n) { return "#keywordPanel .kw-slot[data-slot='" + std::to_string(n) + "'] .kw-input"; };
    push("showKeywordPanel()");
    ASSERT_TRUE(wait_for("keywordPainter.held().allKeywords.length === 5"));
    EXPECT_EQ(eval("document.getElementById('keywordPanel').classList.contains('shown')"), json(true));
    EXPECT_EQ(eval("[...document.querySelectorAll('.kw-input')].map(e => e.placeholder)"),
              json::array({"Keyword 1", "Keyword 2", "Keyword 3", "Keyword 4", "Keyword 5", "Keyword 6"}));

    push(type_into(slot(0), "BEACH"));
    // "Beach" and "beachwear" both match, ignoring case, but the one equal to the typed text is
    // left out.
    EXPECT_EQ(eval(items_of("kwSug0")), json::array({"beachwear"}));
    push(type_into(slot(1), "<img"));
    // "<img" stands in the middle of HOSTILE, so suggestions match anywhere in a keyword and not
    // just at its start.
    EXPECT_EQ(eval(items_of("kwSug1")), json::array({HOSTILE}));
    push("document.querySelector('#kwSug1 .suggestion-item').dispatchEvent(new MouseEvent('mousedown', {bubbles: true}))");
    EXPECT_EQ(eval("document.querySelector(" + js_literal(slot(1)) + ").value"), json(HOSTILE));
    EXPECT_EQ(eval("document.getElementById('kwSug1').classList.contains('shown')"), json(false));
    push(type_into(slot(2), "se"));
    EXPECT_EQ(eval(items_of("kwSug2")), json::array({"Sea", "Seaside"}));
    push(type_into(slot(3), " beach "));

    push("document.querySelector('input[name=kwMode][value=replace]').click()");
    EXPECT_EQ(eval("S.keywordMode"), json("replace"));
    // Only image 0 has a record here, yet 7 is sent as well: Apply passes the indexes on as given.
    push("keywordPainter.apply([0, 7], testTools)");
    ASSERT_TRUE(wait_for("runs.length === 2"));
    EXPECT_EQ(eval("runs[0]"), json("Writing keywords to 2 images..."));
    // Keywords go out in slot order without outer spaces or empty slots. Case is kept and not used
    // to find repeats, so "BEACH" and "beach" are both sent.
    EXPECT_THAT(host->calls(), ::testing::Contains("paint_keywords " +
                                                   json::array({json::array({0, 7}), json::array({"BEACH", HOSTILE, "se", "beach"}),
                                                                "replace"})
                                                       .dump()));
    EXPECT_EQ(eval("lines"), json::array());

    // Closing empties the slots and keeps the mode; blank slots send nothing.
    push("hideKeywordPanel(); showKeywordPanel()");
    EXPECT_EQ(eval("[...document.querySelectorAll('.kw-input')].every(e => e.value === '')"), json(true));
    // Joins the checked radio button's value with S.keywordMode, so one comparison shows that both
    // still say "replace".
    EXPECT_EQ(eval("document.querySelector('input[name=kwMode]:checked').value + S.keywordMode"), json("replacereplace"));
    push(type_into(slot(4), "   "));
    push("runs = []; keywordPainter.apply([0], testTools)");
    settle();
    EXPECT_EQ(eval("runs"), json::array());

    push("fillKeywordsFromImage(0)");
    // The first six of the photo's nine keywords fill the slots, and k7 to k9 are left out.
    EXPECT_EQ(eval("_getSelectedKeywords()"), json::array({"k1", "k2", "k3", "k4", "k5", "k6"}));
    // The one call is the earlier Apply; neither the blank slots nor the copy from the photo
    // reached the host.
    EXPECT_EQ(host->count("paint_keywords"), 1);
    EXPECT_TRUE(page_clean());
}

} // namespace
