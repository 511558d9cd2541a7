// The viewer page as the builder makes it: pure checks of its markup, then hostile values loaded
// in a real web view, where none may run script or add markup and each must show and be handed to
// the script exactly as it was.
#include "vistaro/viewer/viewer_page.hpp"

#include "webview/app.hpp"
#include "webview/tests/web_test_kit.hpp"

#include "platform/base64.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/photo_fixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::HasSubstr;
using testing::Not;
using vistaro::_build_viewer_html;
using vistaro::ViewerMeta;
using vistaro::ViewerPageOptions;

// Builds viewer pages with _build_viewer_html from small variations of one plain record and checks
// them at two levels. The plain tests search the returned string, while the web view tests load it
// in a window and read the parsed document back as JSON, so they judge what the browser made of
// the markup. Those tests share the fixture's app, and a page must be loaded before it is read and
// closed before the next one. The last test loads from live local servers instead of the fixed
// addresses, because there the full image has to arrive.
constexpr const char* THUMB_BASE = "http://127.0.0.1:9/0123abcd/3";
// Nothing listens there: the page's module fails to load and the page stands without script.
constexpr const char* PAGE_BASE = "http://127.0.0.1:9/0123abcd/viewer/";

// A plain record with a name, a path and a position.
ViewerMeta plain_meta()
{
    ViewerMeta meta;
    // The index becomes the last part of the full image's address, so with THUMB_BASE the page
    // asks for ".../0123abcd/3/full/7".
    meta.idx = 7;
    meta.name = "a.jpg";
    // The folder handed to the script is this path up to its last slash, here "/photos".
    meta.path = "/photos/a.jpg";
    meta.w = 4000;
    meta.h = 3000;
    meta.rating = 3;
    meta.date = "07/15/24";
    return meta;
}

// Returns how many times `needle` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    // The search resumes after the whole match, so overlapping matches count once: "aa" stands
    // once in "aaa". The needle must not be empty, since the step would then be zero and the loop
    // would never end.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

TEST(ViewerPage, StarsAreLitUpToTheRating)
{
    struct Case {
        int rating;
        std::string stars;
    };
    // Each expected row is one string joined from adjacent literals, so spacing, attribute order
    // and the star entity must match exactly. Rating 3 lights stars 1 to 3, and rating 0 lights
    // none but still draws all five.
    const std::vector<Case> cases{
        {3, R"(<span class="s on" data-r="1">&#9733;</span><span class="s on" data-r="2">&#9733;</span>)"
            R"(<span class="s on" data-r="3">&#9733;</span><span class="s" data-r="4">&#9733;</span>)"
            R"(<span class="s" data-r="5">&#9733;</span>)"},
        {0, R"(<span class="s" data-r="1">&#9733;</span><span class="s" data-r="2">&#9733;</span>)"
            R"(<span class="s" data-r="3">&#9733;</span><span class="s" data-r="4">&#9733;</span>)"
            R"(<span class="s" data-r="5">&#9733;</span>)"},
    };
    for (const Case& c : cases) {
        ViewerMeta meta = plain_meta();
        meta.rating = c.rating;
        // The enclosing div is part of the searched text, so an extra star before or after the
        // five fails as well.
        EXPECT_THAT(_build_viewer_html(meta, THUMB_BASE), HasSubstr(R"(<div class="stars" id="stars">)" + c.stars + "</div>"))
            << "rating " << c.rating;
    }
}

TEST(ViewerPage, GpsTextShowsSixDecimalsOnlyForAUsablePosition)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lat, lon;
        std::string text;
    };
    // A zero on either axis counts as no position, so 48.2, 0.0 gives "Not available" although it
    // is a real place on the Greenwich meridian. NaN and infinity are refused too, and so is
    // latitude 91, which lies past the pole. Usable values are padded to six decimals: 48.2
    // becomes "48.200000".
    const std::vector<Case> cases{
        {48.2, 16.37, "48.200000, 16.370000"}, {-33.8688, 151.2093, "-33.868800, 151.209300"},
        {0.0, 16.37, "Not available"},         {48.2, 0.0, "Not available"},
        {0.0, 0.0, "Not available"},           {nan, 16.37, "Not available"},
        {48.2, std::numeric_limits<double>::infinity(), "Not available"}, {91.0, 16.37, "Not available"},
    };
    for (const Case& c : cases) {
        // The helper and the built page are held to the same text, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(vistaro::viewer_gps_text(c.lat, c.lon), c.text) << c.lat << ", " << c.lon;
        ViewerMeta meta = plain_meta();
        meta.gps_lat = c.lat;
        meta.gps_lon = c.lon;
        EXPECT_THAT(_build_viewer_html(meta, THUMB_BASE), HasSubstr(R"(id="gpsVal">)" + c.text + "</div>"))
            << c.lat << ", " << c.lon;
    }
}

TEST(ViewerPage, WithoutAPreviewTheFullImageLoadsAtOnceAndNoSwapScriptStands)
{
    const std::string page = _build_viewer_html(plain_meta(), THUMB_BASE);
    EXPECT_THAT(page, HasSubstr(R"(<img id="mainImg" alt="" src="http://127.0.0.1:9/0123abcd/3/full/7">)"));
    EXPECT_THAT(page, Not(HasSubstr("new Image()")));
    EXPECT_THAT(page, HasSubstr(R"(<script type="module" src="viewer_main.js"></script>)"));

    ViewerPageOptions options;
    // The image data is only a fragment, which is enough here because the page is compared as text
    // and never loaded.
    options.thumb_data_uri = "data:image/jpeg;base64,/9j/4AAQ";
    const std::string with_preview = _build_viewer_html(plain_meta(), THUMB_BASE, options);
    EXPECT_THAT(with_preview, HasSubstr(R"(<img id="mainImg" alt="" src="data:image/jpeg;base64,/9j/4AAQ">)"));
    // The swap to the full image must be present exactly once; a second copy would load the image
    // twice.
    EXPECT_EQ(occurrences(with_preview, "new Image()"), 1U);
}

TEST(ViewerPage, NoHandlerIsWrittenIntoTheMarkup)
{
    ViewerMeta meta = plain_meta();
    // People add pills to the markup, so a handler written onto a pill would be found too.
    meta.persons = {"Ann", "Bob"};
    const std::string page = _build_viewer_html(meta, THUMB_BASE);
    for (const char* inline_handler : {"onclick", "oninput", "onfocus", "onload", "onerror", "javascript:"})
        EXPECT_THAT(page, Not(HasSubstr(inline_handler))) << inline_handler;
}

// One set of hostile values and what the page must show of them.
struct Hostile {
    // Names the case in the trace of each failed check.
    std::string label;
    ViewerMeta meta;
    // Stays an empty array unless a case sets it, which lets the cases below give only a label and
    // a record.
    ordered_json custom_pois = ordered_json::array();
};

std::vector<Hostile> hostile_cases()
{
    // The numbered payloads each store their own number in window.hacked, so a failed check tells
    // which one ran; this one stores 1.
    const std::string canary = R"(<img src=x onerror="window.hacked=1">)";
    std::vector<Hostile> cases;
    {
        Hostile c{"closing script in the name", plain_meta()};
        // This payload sets no marker. Had it become markup, the image and element counts would
        // show it. The name also contains a slash, so the folder expected for this case ends
        // inside the name, at the "<" of its closing tag.
        c.meta.name = "</script><img src=x onerror=alert(1)>.jpg";
        c.meta.path = "/photos/</script><script>window.hacked=2</script>/" + c.meta.name;
        cases.push_back(c);
    }
    {
        Hostile c{"quote entity, backslash and line break in the path", plain_meta()};
        // The entity must appear as the characters typed, not decoded to an apostrophe.
        c.meta.name = "it&#39;s');window.hacked=3;('\\x.jpg";
        // The path holds a real line break and mixes both separators. Only the forward slash
        // splits off the folder, so that ends at "window.hacked=4;" and keeps its backslashes.
        c.meta.path = "C:\\Users\\o'brien\\new\nline\\&#39;);window.hacked=4;/\\" + c.meta.name;
        cases.push_back(c);
    }
    {
        Hostile c{"line separators and template text", plain_meta()};
        // U+2028 and U+2029 are legal inside JSON strings but count as line ends in JavaScript
        // source, and the backquotes and ${...} would come alive inside a template literal.
        c.meta.name = "a\u2028b\u2029c ${window.hacked=5} `x`.jpg";
        c.meta.path = "/photos/\u2028/" + c.meta.name;
        c.meta.date = "'; window.hacked=6; '";
        cases.push_back(c);
    }
    {
        Hostile c{"fields that close their elements", plain_meta()};
        // The values from here on try double-quoted and single-quoted attributes, ready-made
        // entities, the end of a textarea and a comment.
        c.meta.poi = "\"><script>window.hacked=7</script>";
        c.meta.country = "' onfocus='window.hacked=8' autofocus x='";
        c.meta.state = "&amp; &lt;b&gt; \" '";
        c.meta.city = "</textarea>" + canary;
        c.meta.sublocation = "<!-- -->";
        c.meta.keywords = {"</textarea><script>window.hacked=9</script>", "a&b", "\"q\""};
        // An HTML parser drops a line break that directly follows a textarea's start tag, so the
        // leading one here checks that the text still comes back whole.
        c.meta.description = "\nleading line\n</textarea>" + canary + " & \"quoted\" <b>bold</b> it's";
        c.meta.persons = {"<b>Ann</b> & \"Bob\"", canary};
        cases.push_back(c);
    }
    {
        Hostile c{"custom POIs that close the data block", plain_meta()};
        // A script element ends at the first closing tag whatever the JSON quoting around it, so
        // the first entry would cut the data block short if written raw. The second is harmless
        // and checks that accents, an emoji, zeros and empty strings survive the round trip.
        c.custom_pois = ordered_json::array(
            {ordered_json{{"name", "</script><script>window.hacked=10</script>"}, {"lat", 48.2}, {"lon", 16.37},
                          {"country", "<!--"}, {"state", "\u2028"}, {"city", "]]>"}, {"sublocation", "'\"&"}},
             ordered_json{{"name", "Caf\u00e9 \U0001F600"}, {"lat", 0}, {"lon", 0}, {"country", ""}, {"state", ""},
                          {"city", ""}, {"sublocation", ""}}});
        cases.push_back(c);
    }
    return cases;
}

class ViewerPageInWebView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves the app unmade, and the test body does not run; TearDown then
        // resets an empty optional, which does nothing.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        app.emplace();
    }

    void TearDown() override { app.reset(); }

    // Loads `html` in a window and waits until it has been parsed and its images have settled.
    webview::WindowId load(const std::string& html)
    {
        webview::WindowOptions options;
        options.title = "Viewer";
        options.html = html;
        options.base_uri = PAGE_BASE;
        const webview::WindowId id = app->open(webview::testing::quiet(std::move(options)));
        // The check for viewerData keeps a blank document, which can also report "complete", from
        // passing as the loaded page. EXPECT is used since ASSERT cannot return from a function
        // with a result.
        EXPECT_TRUE(webview::testing::wait_for_page(
            *app, id, "document.getElementById('viewerData') !== null && document.readyState === 'complete'"));
        return id;
    }

    // Closes a window and waits until it is gone.
    void close(webview::WindowId id)
    {
        app->destroy(id);
        // The wait pumps events until the id has left the app's list, so the next page starts
        // without this window.
        EXPECT_TRUE(webview::testing::pump_until([&] {
            const auto open = app->windows();
            return std::find(open.begin(), open.end(), id) == open.end();
        }));
    }

    // Optional, so that the app is made only after the display check and afresh for each test.
    std::optional<webview::App> app;
};

// What the page shows and hands its script, read in the page.
constexpr const char* PAGE_READING = R"((() => {
    const d = JSON.parse(document.getElementById('viewerData').textContent);
    const text = id => document.getElementById(id).textContent;
    const value = id => document.getElementById(id).value;
    return {
        hacked: window.hacked === undefined ? null : window.hacked,
        images: document.images.length,
        scripts: document.scripts.length,
        elements: document.body.getElementsByTagName('*').length,
        name: text('fileName'), path: text('filePath'),
        date: document.querySelectorAll('.row .val')[1].textContent,
        poi: value('fPOI'), country: value('fCountry'), state: value('fState'), city: value('fCity'),
        sublocation: value('fSublocation'), keywords: value('fKeywords'), description: value('fDesc'),
        persons: Array.from(document.querySelectorAll('#personsRow > span')).slice(1).map(s => s.textContent),
        data: d,
    };
})())";

TEST_F(ViewerPageInWebView, HostileValuesShowAsTheyAreAndRunNothing)
{
    // The markup of a plain page: every later page must have as many elements as this one plus its
    // own people pills, so no value added markup.
    const webview::WindowId plain = load(_build_viewer_html(plain_meta(), THUMB_BASE));
    // The plain record has no people, so its element count holds no pills.
    const json baseline = webview::testing::eval_json(*app, plain, PAGE_READING);
    close(plain);

    for (const Hostile& c : hostile_cases()) {
        ViewerPageOptions options;
        options.custom_pois = c.custom_pois;
        const webview::WindowId id = load(_build_viewer_html(c.meta, THUMB_BASE, options));
        // A payload's image error, had it become markup, would run by the time a fresh round trip
        // through the page has come back after the load.
        ASSERT_TRUE(webview::testing::wait_for_page(*app, id, "document.images[0].complete"));
        const json got = webview::testing::eval_json(*app, id, PAGE_READING);
        SCOPED_TRACE(c.label);
        // The reading turns an undefined marker into null, because JSON has no undefined.
        EXPECT_EQ(got["hacked"], nullptr);
        EXPECT_EQ(got["images"], 2);
        EXPECT_EQ(got["scripts"], baseline["scripts"]);
        // Each person may add exactly one element: the case with two people must count the
        // baseline plus 2, and markup inside a name would raise it further.
        EXPECT_EQ(got["elements"], baseline["elements"].get<int>() + static_cast<int>(c.meta.persons.size()));
        EXPECT_EQ(got["name"], c.meta.name);
        EXPECT_EQ(got["path"], c.meta.path);
        EXPECT_EQ(got["date"], c.meta.date);
        EXPECT_EQ(got["poi"], c.meta.poi);
        EXPECT_EQ(got["country"], c.meta.country);
        EXPECT_EQ(got["state"], c.meta.state);
        EXPECT_EQ(got["city"], c.meta.city);
        EXPECT_EQ(got["sublocation"], c.meta.sublocation);
        // Rebuilds the field's text: every keyword gets a "#", with a space before all but the
        // first, so "a" and "b" would give "#a #b". No keywords leave it empty.
        std::string keywords;
        for (const std::string& keyword : c.meta.keywords)
            keywords += (keywords.empty() ? "#" : " #") + keyword;
        EXPECT_EQ(got["keywords"], keywords);
        EXPECT_EQ(got["description"], c.meta.description);
        EXPECT_EQ(got["persons"], json(c.meta.persons));
        // The copy actions of the File and Path rows hand over these texts.
        EXPECT_EQ(got["data"]["_filePath"], c.meta.path);
        EXPECT_EQ(got["data"]["_folderPath"], c.meta.path.substr(0, c.meta.path.rfind('/')));
        EXPECT_EQ(got["data"]["_origDate"], c.meta.date);
        // Converting to plain json drops the key order from the comparison, leaving only names and
        // values.
        EXPECT_EQ(got["data"]["_customPOIs"], json(c.custom_pois));
        EXPECT_EQ(got["data"]["_keywords"], json(c.meta.keywords));
        close(id);
    }
}

TEST_F(ViewerPageInWebView, TheDataBlockCarriesTheScriptsValues)
{
    ViewerMeta meta = plain_meta();
    // An unknown width and an empty date must reach the script as 0 and "", not be left out.
    meta.w = 0;
    meta.date = "";
    ViewerPageOptions options;
    options.slideshow = true;
    const webview::WindowId id = load(_build_viewer_html(meta, THUMB_BASE, options));
    const json data = webview::testing::eval_json(*app, id, "JSON.parse(document.getElementById('viewerData').textContent)");
    // The whole object is compared, so a missing key fails and so does an unexpected one.
    EXPECT_EQ(data, (json{{"_apiBase", std::string{THUMB_BASE} + "/api"},
                          {"_viewerIdx", 7},
                          {"_launchSlideshow", true},
                          {"_customPOIs", json::array()},
                          {"_origW", 0},
                          {"_origDate", ""},
                          {"_fullUrl", std::string{THUMB_BASE} + "/full/7"},
                          {"_filePath", "/photos/a.jpg"},
                          {"_folderPath", "/photos"},
                          {"_keywords", json::array()}}));
    EXPECT_EQ(webview::testing::eval_json(*app, id, "document.getElementById('personsRow').style.display"), "none");
    // With no people the row is hidden but keeps its one fixed child, which the people reading
    // above skips with slice(1).
    EXPECT_EQ(webview::testing::eval_json(*app, id, "document.getElementById('personsRow').children.length"), 1);
    EXPECT_EQ(webview::testing::eval_json(*app, id, "document.title"), "Viewer");
    close(id);
}

TEST_F(ViewerPageInWebView, ThePolicyRunsTheTwoInlineScriptsAndNothingFromElsewhere)
{
    testing_kit::start_vips();
    // The page's own server, and another origin that nothing may reach.
    testing_kit::FakeHttpService own;
    testing_kit::FakeHttpService other;
    const std::string picture = testing_kit::marker_jpeg(40, 30);
    const testing_kit::FakeResponse jpeg{.status = 200, .content_type = "image/jpeg", .body = picture};
    own.on("GET", "/tok/3/full/7", jpeg);
    // The other origin would answer each of these paths with 200, so a failed load there cannot be
    // blamed on a missing resource.
    for (const char* path : {"/p.jpg", "/x.js", "/c"})
        other.on("GET", path, jpeg);
    ViewerPageOptions options;
    options.thumb_data_uri = "data:image/jpeg;base64," + platform::encode_base64(picture);
    webview::WindowOptions window;
    window.title = "Viewer";
    window.html = _build_viewer_html(plain_meta(), own.base_url() + "/tok/3", options);
    // The page's base address shares the origin of its full image, which the policy must let
    // through.
    window.base_uri = own.base_url() + "/tok/viewer/";
    const webview::WindowId id = app->open(webview::testing::quiet(std::move(window)));
    // Both inline scripts ran: the preview showed, then the full image took its place.
    ASSERT_TRUE(webview::testing::wait_for_page(
        *app, id,
        "document.readyState === 'complete' && document.getElementById('mainImg').classList.contains('visible') && "
        "document.getElementById('mainImg').src.endsWith('/tok/3/full/7')"));

    const std::string elsewhere = other.base_url();
    // Makes five forbidden attempts: an image from the other origin, an inline error handler, an
    // added inline script, a script from the other origin and a fetch to it. The listener is
    // registered first so that no report is missed.
    app->evaluate(id, "window.blocked = []; document.addEventListener('securitypolicyviolation', "
                      "(e) => window.blocked.push(e.effectiveDirective));"
                      "document.body.insertAdjacentHTML('beforeend', '<img src=\"" + elsewhere + "/p.jpg\">"
                      "<img src=\"nowhere\" onerror=\"window.hacked = 1\">');"
                      "const s = document.createElement('script'); s.textContent = 'window.hacked = 2';"
                      "document.body.append(s);"
                      "const t = document.createElement('script'); t.src = '" + elsewhere + "/x.js';"
                      "document.body.append(t);"
                      "fetch('" + elsewhere + "/c').then(() => { window.fetched = true; }, () => { window.fetched = false; });");
    // Violation events arrive later than the attempts, so the test waits for both the failed fetch
    // and five reports before judging.
    ASSERT_TRUE(webview::testing::wait_for_page(*app, id, "window.fetched === false && window.blocked.length >= 5"));
    EXPECT_EQ(webview::testing::eval_json(*app, id, "window.hacked === undefined"), json(true));
    // Both added scripts report script-src-elem, so the five reports reduce to four directives;
    // sorting makes the order of arrival irrelevant.
    EXPECT_EQ(webview::testing::eval_json(*app, id, "[...new Set(window.blocked)].sort()"),
              json::parse(R"(["connect-src", "img-src", "script-src-attr", "script-src-elem"])"));
    // An empty request list shows that the loads were stopped before leaving the page. The message
    // is evaluated only on failure, when front() has an entry to return.
    EXPECT_TRUE(other.requests().empty()) << other.requests().front().path;
    close(id);
}

} // namespace
