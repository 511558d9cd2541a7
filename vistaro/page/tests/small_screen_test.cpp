// The page's own dialogs and panels at the size of a 1366 x 768 screen: each one shown keeps every
// control it shows inside the window.
#include "vistaro/page/tests/page_fixture.hpp"

#include "webview/script_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::PageTest;
using webview::js_literal;

// The page in a window of a 1366 x 768 screen.
class SmallScreenPageTest : public PageTest {
protected:
    // Set in the constructor, which GoogleTest runs before SetUp and the test body, so the size is
    // in place before the page is opened.
    SmallScreenPageTest()
    {
        window_width = 1366;
        window_height = 768;
    }

    // Returns the shown controls inside the element `selector` as {shown, outside}: how many are
    // shown and which lie partly outside the window (id or text, then their edges).
    json controls_of(const std::string& selector)
    {
        // The suffix makes a descendant selector, so `selector` must be a single selector: in a
        // list "a, b" only b would be narrowed to its controls. Controls with an empty box or
        // hidden visibility are skipped. The rectangles ignore clipping by a scrolling parent, so
        // a control scrolled out below the window counts as outside. Right and bottom allow half a
        // pixel for fractional layout: in a 1366 px window a right edge of 1366.4 passes and 1367
        // is reported. Left and top allow nothing, and as the printed edges are rounded, a left
        // edge of -0.2 is listed as 0.
        return eval(R"((() => {
            const out = [];
            let shown = 0;
            for (const c of document.querySelectorAll()" + js_literal(selector + " :is(button, select, input, textarea)") + R"()) {
                const r = c.getBoundingClientRect();
                if (r.width === 0 || r.height === 0 || getComputedStyle(c).visibility === 'hidden') continue;
                shown += 1;
                if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
                    out.push((c.id || c.textContent.trim()).slice(0, 40) + ' ' +
                             [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
            }
            return {shown, outside: out};
        })())");
    }
};

// Returns `count` records of the corrupt-image list, with long paths.
ordered_json corrupt_records(int count)
{
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        const std::string name = "holiday_photo_from_the_lake_" + std::to_string(i) + ".jpg";
        list.push_back({{"filepath", "/home/someone/Pictures/Summer holiday at the lake/" + name},
                        {"filename", name},
                        {"folder", "/home/someone/Pictures/Summer holiday at the lake"},
                        {"file_size", 1536},
                        {"flagged_at", "2024-05-01 10:00:00"}});
    }
    return list;
}

TEST_F(SmallScreenPageTest, EveryDialogAndPanelKeepsItsControlsInsideTheWindow)
{
    // The answers are offered before open_page(), so they are ready for whatever the page asks
    // while it loads.
    host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
    host->offer_value("get_location_autocomplete",
                      ordered_json{{"pois", ordered_json::array()}, {"countries", {"Finland"}}});
    // The braces around two plain strings make a JSON array, not an object, because an object
    // needs each element to be a name and value pair.
    host->offer_value("get_keyword_autocomplete", ordered_json{{"keywords", {"lake", "summer"}}});
    // The count must match the 60 table rows that the corrupt files case waits for.
    host->offer_value("get_corrupt_images", corrupt_records(60));
    host->offer_value("check_private_password", ordered_json{{"ok", false}});
    std::string description;
    // Twenty copies of the 69-character sentence give 1380 characters, enough to make the About
    // text tall.
    for (int i = 0; i < 20; ++i) {
        description += "A fast photo viewer that shows your images with their location data. ";
    }
    host->offer_value("show_about", ordered_json{{"name", "Vistaro"},
                                                 {"version", "1.36"},
                                                 {"author", "The Ortelo authors"},
                                                 {"description", description},
                                                 {"credits", {"ExifTool by Phil Harvey", "OpenStreetMap"}}});
    open_page();
    // controls_of() measures against these two values, so with another window size the results
    // would say nothing about a small screen.
    ASSERT_EQ(eval("[innerWidth, innerHeight]"), json({1366, 768}));
    ordered_json records = ordered_json::array();
    // Indices 0 to 59 are the same ones the Recycle Bin case selects.
    for (int i = 0; i < 60; ++i) {
        records.push_back({{"idx", i}, {"name", "holiday_photo_from_the_lake_" + std::to_string(i) + ".jpg"}});
    }
    push("onMetadataBatch(" + js_literal(records) + ", -1)");
    settle();

    struct Case {
        std::string name;
        std::string open;       // script that shows it
        // Polled until true, so it must be valid before the element exists; the About condition
        // therefore tests for null first.
        std::string shown;      // page condition once it is shown
        std::string container;  // the selector its controls lie in
        // All cases share one page, so this must also undo what `open` changed, as the Recycle Bin
        // case does by clearing its selection.
        std::string close;      // script that hides it
    };
    const Case cases[] = {
        {"Location Painter", "showLocationPanel()", "document.getElementById('locationPanel').classList.contains('shown')",
         "#locationPanel", "hideLocationPanel()"},
        {"Keyword Painter", "showKeywordPanel()", "document.getElementById('keywordPanel').classList.contains('shown')",
         "#keywordPanel", "hideKeywordPanel()"},
        {"Recycle Bin", "for (let i = 0; i < 60; ++i) S.selectedImages.add(i); showTrashDialog()",
         "document.getElementById('trashDialog').classList.contains('shown')", "#trashDialog",
         "cancelTrash(); S.selectedImages.clear()"},
        {"Personal images", "togglePersonalFilter()",
         "document.getElementById('privateDialog').classList.contains('shown')", "#privateDialog",
         "cancelPrivatePassword()"},
        {"Possibly corrupt files", "openCIM()", "document.querySelectorAll('#cimTable tbody tr').length === 60",
         "#cimOverlay", "closeCIM()"},
        {"About", "menuAction('about')", "document.getElementById('aboutOverlay') !== null && "
                                          "document.getElementById('aboutOverlay').classList.contains('shown')",
         "#aboutOverlay", "document.getElementById('aboutOverlay').classList.remove('shown')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.open);
        // A case that never shows ends the whole test here, while the EXPECT checks below let its
        // closing script and the later cases run.
        ASSERT_TRUE(wait_for(c.shown));
        settle();
        const json controls = controls_of(c.container);
        // A container that matches nothing would also give an empty `outside` list, so at least
        // one control must have been measured.
        EXPECT_GT(controls["shown"].get<int>(), 0);
        EXPECT_EQ(controls["outside"], json::array());
        push(c.close);
        settle();
    }
}

} // namespace
