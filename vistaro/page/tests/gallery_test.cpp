// The gallery in a real window with a recording host: cards in the three layouts, only those of the
// band in the page, the filter row, overlay and header texts shown as text, star clicks written
// through the host and put back when the write fails, and card clicks that open the viewer.
#include "vistaro/page/tests/page_fixture.hpp"

#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gmock/gmock.h>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::HOSTILE;
using vistaro::testing::PageTest;
using webview::js_literal;

class GalleryTest : public PageTest {
protected:
    // Opens the page on a folder of `count` images (their pictures cannot load) and waits for its
    // first layout.
    void open_folder(int count)
    {
        host->offer_value("get_startup_args", ordered_json{{"folder", "/photos"}, {"subfolders", false}});
        host->offer_value("open_folder", ordered_json{{"count", count}, {"port", 1}, {"base", ""}});
        open_page();
        ASSERT_TRUE(wait_for("S.positions.length === " + std::to_string(count)));
    }

    // Pushes records and waits until the view has been filtered with them.
    void push_records(const json& records)
    {
        push("onMetadataBatch(" + records.dump() + ", 100); window.filtered = false;");
        push("document.getElementById('sortBy').dispatchEvent(new Event('change')); window.filtered = true;");
        ASSERT_TRUE(wait_for("window.filtered === true"));
    }

    // Sets a select or field of the filter row and applies it as a change does.
    void set_control(const std::string& id, const std::string& value)
    {
        push("{ const c = document.getElementById(" + js_literal(id) + "); c.value = " + js_literal(value) +
             "; c.dispatchEvent(new Event('change')); }");
        settle();
    }

    // Clicks the third star of an image rated 3 with the host answering `answer` to the write;
    // expects `stars_after` lit stars in the end.
    void click_star_of_rated_image(bool answer, int stars_after)
    {
        host->offer_value("set_rating", answer);
        host->offer_value("open_viewer", nullptr);
        open_folder(2);
        push_records(json::array({{{"idx", 1}, {"rating", 3}}}));
        ASSERT_EQ(lit_stars(1), 3);
        push("document.querySelector('.card[data-idx=\"1\"] .card-star[data-star=\"3\"]').click()");
        ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("set_rating") > 0; }));
        ASSERT_TRUE(wait_for("S.metadata[1].rating === " + std::to_string(stars_after)));
        EXPECT_EQ(lit_stars(1), stars_after);
        EXPECT_THAT(host->calls(), ::testing::Contains("set_rating [1,0]"));
        EXPECT_EQ(host->count("open_viewer"), 0);
    }

    // Returns the lit stars of the first shown card of image `idx`.
    int lit_stars(int idx)
    {
        return eval("document.querySelectorAll('.card[data-idx=\"" + std::to_string(idx) + "\"] .card-star.lit').length")
            .get<int>();
    }
};

TEST_F(GalleryTest, OverlayAndHeaderTextsShowLiterally)
{
    open_folder(3);
    push_records(json::array({
        {{"idx", 0}, {"aspect", 1.5}, {"poi", HOSTILE}, {"city", "Paris"}, {"country", ""},
         {"keywords", {HOSTILE, "sea"}}, {"description", HOSTILE}, {"rating", 2}},
        {{"idx", 1}, {"aspect", 0.75}, {"keywords", json::array()}, {"rating", 0}},
    }));
    EXPECT_EQ(eval("document.querySelector('.card[data-idx=\"0\"] .card-location').textContent"),
              json(HOSTILE + ", Paris"));
    EXPECT_EQ(eval("document.querySelector('.card[data-idx=\"0\"] .card-keywords').textContent"),
              json("#" + HOSTILE + " #sea"));
    EXPECT_EQ(eval("document.querySelector('.card[data-idx=\"0\"] .card-description').textContent"), json(HOSTILE));
    EXPECT_EQ(lit_stars(0), 2);

    set_control("groupBy", "keyword");
    EXPECT_EQ(eval("[...document.querySelectorAll('.group-header')].map(h => h.textContent)"),
              json::array({HOSTILE, "No keywords", "sea"}));
    // Image 0 shows under both of its keywords; the count counts it once.
    EXPECT_EQ(eval("document.querySelectorAll('.card[data-idx=\"0\"]').length"), json(2));
    EXPECT_EQ(text_of("statusCount"), "3 / 3 images");
    EXPECT_EQ(eval("window.hacked === undefined && document.querySelectorAll('img:not(.card-img)').length"), json(0));
    // A header click does nothing.
    push("document.querySelector('.group-header').click()");
    settle();
    EXPECT_EQ(host->count("open_viewer"), 0);
}

TEST_F(GalleryTest, TheFilterRowFiltersSortsAndCounts)
{
    open_folder(4);
    push_records(json::array({
        {{"idx", 0}, {"city", "Paris"}, {"country", "France"}, {"rating", 3}, {"date", "2024:07:15 10:00:00"}},
        {{"idx", 1}, {"city", "Rome"}, {"country", "Italy"}, {"rating", 5}, {"date", "2023:01:01 00:00:00"}},
        {{"idx", 2}, {"city", "Lyon"}, {"country", "France"}, {"rating", 4}, {"date", ""}},
        {{"idx", 3}, {"personal", true}, {"city", "Paris"}},
    }));
    EXPECT_EQ(text_of("statusCount"), "3 / 4 images");
    set_control("filterLocation", " FRANCE ");
    EXPECT_EQ(eval("S.viewIndices"), json::array({0, 2}));
    set_control("sortBy", "date_asc");
    EXPECT_EQ(eval("S.viewIndices"), json::array({2, 0}));
    EXPECT_EQ(eval("[...document.querySelectorAll('.card')].filter(c => c.style.display !== 'none')"
                   ".sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top) || "
                   "parseFloat(a.style.left) - parseFloat(b.style.left)).map(c => Number(c.dataset.idx))"),
              json::array({2, 0}));
    set_control("filterLocation", "");
    // Exact mode with 3, then at least 3; a second click on the active star clears the filter.
    push("document.querySelector('#ratingFilter [data-value=\"3\"]').click()");
    settle();
    EXPECT_EQ(eval("S.viewIndices"), json::array({0}));
    EXPECT_EQ(eval("[...document.querySelectorAll('#ratingFilter .active')].map(s => s.dataset.value)"),
              json::array({"1", "2", "3"}));
    set_control("ratingModeSelect", "gte");
    EXPECT_EQ(eval("S.viewIndices"), json::array({2, 1, 0}));  // still sorted by date, no date first
    EXPECT_EQ(eval("[...document.querySelectorAll('#ratingFilter .active')].map(s => s.dataset.value)"),
              json::array({"3", "4", "5"}));
    push("document.querySelector('#ratingFilter [data-value=\"3\"]').click()");
    settle();
    EXPECT_EQ(eval("S.minRating"), json(0));
    EXPECT_EQ(text_of("statusCount"), "3 / 4 images");

    // Typing filters when the shared timer runs out.
    push("{ const c = document.getElementById('filterKeywords'); c.value = 'zzz'; c.dispatchEvent(new Event('input')); }");
    ASSERT_TRUE(wait_for("S.viewIndices.length === 0"));
    EXPECT_EQ(text_of("statusCount"), "0 / 4 images");
}

TEST_F(GalleryTest, AStarClickOnTheRatingClearsItAndAFailedWritePutsItBack)
{
    click_star_of_rated_image(false, 3);
}

TEST_F(GalleryTest, ARefusedRatingWritePutsTheStarsBackAndShowsTheHostsReason)
{
    const std::string reason = "Rating not saved: The folder is read-only, so the photo cannot be written: /photos";
    host->offer("set_rating", [reason](const json&) -> ordered_json { throw std::runtime_error{reason}; });
    host->offer_value("open_viewer", nullptr);
    open_folder(2);
    push_records(json::array({{{"idx", 1}, {"rating", 3}}}));
    ASSERT_EQ(lit_stars(1), 3);
    push("document.querySelector('.card[data-idx=\"1\"] .card-star[data-star=\"5\"]').click()");
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("set_rating") > 0; }));
    // The folder's own activity ("Loading thumbnails...") may stand there before the reason comes.
    EXPECT_TRUE(wait_for_text("statusActivity", reason)) << text_of("statusActivity");
    ASSERT_TRUE(wait_for("S.metadata[1].rating === 3"));
    EXPECT_EQ(lit_stars(1), 3);
}

TEST_F(GalleryTest, AStarClickOnTheRatingClearsItWhenTheHostWritesIt)
{
    click_star_of_rated_image(true, 0);
}

TEST_F(GalleryTest, ACardClickCancelsEveryFetchAndOpensTheViewerUnlessAToolTakesIt)
{
    host->offer_value("open_viewer", nullptr);
    open_folder(5);
    push("window.cancelled = 0; S.thumbs.cancelAll = () => { window.cancelled += 1; };");
    push("document.querySelector('.card[data-idx=\"3\"] .card-bottom').click()");
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("open_viewer") > 0; }));
    EXPECT_THAT(host->calls(), ::testing::Contains("open_viewer [3]"));
    EXPECT_EQ(eval("window.cancelled"), json(1));

    push("S.activeTool = 'location'; window.taken = []; "
         "S.cardClickInterceptor = (idx) => { window.taken.push(idx); return idx === 4; };");
    push("document.querySelector('.card[data-idx=\"4\"]').click()");
    // A tool that does not take a click still keeps the viewer closed while it is active.
    push("document.querySelector('.card[data-idx=\"2\"]').click()");
    EXPECT_EQ(eval("window.taken"), json::array({4, 2}));
    EXPECT_EQ(host->count("open_viewer"), 1);
    EXPECT_EQ(eval("window.cancelled"), json(1));
}

TEST_F(GalleryTest, OnlyTheBandIsInThePageAndElementsAreReused)
{
    open_folder(5000);
    push("document.querySelector('[data-layout=grid]').click()");
    settle();
    const json shown = eval("S.visibleCards.size");
    const json elements = eval("S.scrollEl.children.length");
    EXPECT_GT(shown.get<int>(), 10);
    EXPECT_LT(elements.get<int>(), 400);
    // Scrolled to the end: the last card is shown, no element was added beyond the pool's.
    push("S.galleryEl.scrollTop = S.galleryEl.scrollHeight;");
    ASSERT_TRUE(wait_for("S.visibleCards.has(S.positions.length - 1)"));
    EXPECT_LE(eval("S.scrollEl.children.length").get<int>(), 2 * elements.get<int>());
    EXPECT_EQ(eval("[...S.visibleCards.keys()].every(p => p >= S.band.first && p <= S.band.last)"), json(true));

    // The three layouts, each with the numbers of its rule at the window's width.
    struct Case {
        std::string layout;
        std::string check;
    };
    const Case cases[] = {
        {"masonry", "S.positions.at(0).x === 10 && S.positions.at(0).y === 10"},
        {"justified", "S.positions.at(0).h === S.positions.at(1).h && Math.abs(S.positions.at(0).w / S.positions.at(0).h - 1.333) < 0.02"},
        {"grid", "S.positions.at(0).w === S.positions.at(0).h"},
    };
    for (const auto& c : cases) {
        push("document.querySelector('[data-layout=" + c.layout + "]').click()");
        EXPECT_EQ(eval("S.layout === " + js_literal(c.layout) + " && (" + c.check + ")"), json(true)) << c.layout;
        EXPECT_LE(eval("S.scrollEl.children.length").get<int>(), 4 * elements.get<int>()) << c.layout;
    }
}

TEST_F(GalleryTest, TheGalleryIsNotBlank)
{
    open_folder(40);
    push_records(json::array({{{"idx", 0}, {"rating", 4}, {"city", "Paris"}, {"keywords", {"sea"}}}}));
    set_control("groupBy", "year");
    ASSERT_TRUE(wait_for("document.querySelectorAll('.group-header').length === 1"));
    EXPECT_GT(webview::testing::screenshot(*app, window, data.path() / "gallery.png"), 3);
}

} // namespace
