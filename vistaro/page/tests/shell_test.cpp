// The main page's shell in a real window with a recording host: the handshake, opening folders,
// the host's pushes, the menus and the About box; host texts shown as text.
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

ordered_json startup_args(const std::string& folder, bool subfolders = false)
{
    return ordered_json{{"folder", folder}, {"subfolders", subfolders}};
}

ordered_json folder_reply(int count)
{
    // Only the count varies. The base is compared word for word with S.thumbBase in a test below,
    // so the two must change together.
    return ordered_json{{"count", count}, {"port", 1}, {"base", "http://127.0.0.1:1/tok/1"}};
}

// A missing call cannot be waited for, so the test waits for points the page is sure to reach and
// then reads the counts.
TEST_F(PageTest, TheHandshakeRunsOnceAndAnEmptyStartOpensNothing)
{
    host->offer_value("get_startup_args", startup_args(""));
    // Offered although it must not be called: a count of zero then shows that the page chose not
    // to open a folder, not that it was unable to.
    host->offer_value("open_folder", folder_reply(0));
    open_page();
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("get_startup_args") > 0; }));
    // Two animation frames later still no second start.
    push("window.framesSeen = 0; requestAnimationFrame(() => requestAnimationFrame(() => { window.framesSeen = 2; }));");
    // The second callback is requested from within the first, so it runs one frame later and a
    // repeated start has had time to show.
    ASSERT_TRUE(wait_for("window.framesSeen === 2"));
    EXPECT_EQ(host->count("get_startup_args"), 1);
    EXPECT_EQ(host->count("open_folder"), 0);
    EXPECT_EQ(text_of("statusCount"), "No images loaded");
    EXPECT_EQ(eval("document.title"), json("Vistaro"));
}

TEST_F(PageTest, AStartFolderOpensWithItsSubfolderFlagAndShowsLiterally)
{
    const std::string folder = "/photos/" + HOSTILE;
    host->offer_value("get_startup_args", startup_args(folder, true));
    // The handler checks the number of arguments itself; their values are compared later through
    // the recorded calls. The count 1234 is above a thousand so that digit grouping shows.
    host->offer("open_folder", [](const json& args) {
        EXPECT_EQ(args.size(), 2U);
        return folder_reply(1234);
    });
    open_page();
    // The final text depends on the user's locale, so the wait is for both earlier texts to be
    // gone instead of for a fixed one.
    ASSERT_TRUE(wait_for("document.getElementById('statusCount').textContent !== 'No images loaded' && "
                         "document.getElementById('statusCount').textContent !== 'Scanning...'"));
    // The count in the user's number format ("1,234" in English).
    EXPECT_EQ(eval("document.getElementById('statusCount').textContent === (1234).toLocaleString() + ' images'"), json(true));
    EXPECT_EQ(text_of("statusActivity"), "Loading thumbnails...");
    EXPECT_EQ(eval("document.getElementById('folderPath').value"), json(folder));
    EXPECT_EQ(eval("document.getElementById('subfolders').checked"), json(true));
    EXPECT_THAT(host->calls(), ::testing::Contains("open_folder " + json::array({folder, true}).dump()));
    // The image list gets its full length from the reply's count; no metadata has been pushed in
    // this test.
    EXPECT_EQ(eval("S.images.length"), json(1234));
    EXPECT_EQ(eval("S.thumbBase"), json("http://127.0.0.1:1/tok/1"));
    // In JavaScript `true && 0` gives 0, so the single comparison covers both halves: the hostile
    // text ran no script, and it added no image beside the thumbnail cards. Had the script run,
    // the result would be false, which does not equal 0.
    EXPECT_EQ(eval("window.hacked === undefined && document.querySelectorAll('img:not(.card-img)').length"), json(0));
}

TEST_F(PageTest, AnEmptyFolderSaysSoWithTheBarAtZero)
{
    host->offer_value("get_startup_args", startup_args("/empty"));
    host->offer_value("open_folder", folder_reply(0));
    open_page();
    ASSERT_TRUE(wait_for("document.getElementById('statusActivity').textContent === 'No images found'"));
    EXPECT_EQ(text_of("statusCount"), "0 images");
    EXPECT_EQ(eval("document.getElementById('loadingBar').style.width"), json("0%"));
    // Lengths cannot be negative, so a sum of zero means that both lists are empty.
    EXPECT_EQ(eval("S.images.length + S.viewIndices.length"), json(0));
}

// All the pushes go to one page, so each case starts from what the one before it left behind.
TEST_F(PageTest, PushesMoveTheBarAndTheTextsAsTheirPercentageSays)
{
    host->offer_value("get_startup_args", startup_args("/f"));
    host->offer_value("open_folder", folder_reply(3));
    open_page();
    ASSERT_TRUE(wait_for("document.getElementById('statusCount').textContent === '3 images'"));
    struct Case {
        std::string percentage;
        std::string bar;
        std::string activity;
    };
    // The order matters. 37 moves both bar and text, 100 moves only the bar, and -1 or no
    // percentage changes neither, so the last rows still expect 100% beside the text from 37.
    const Case cases[] = {
        {"0", "0%", "Loading thumbnails..."},
        {"37", "37%", "Reading metadata... 37%"},
        {"100", "100%", "Reading metadata... 37%"},
        {"-1", "100%", "Reading metadata... 37%"},
        {"", "100%", "Reading metadata... 37%"},
    };
    for (const auto& c : cases) {
        // An empty entry leaves the second argument out altogether, so the call ends in "])" where
        // the others end in, say, "], 37)".
        const std::string tail = c.percentage.empty() ? ")" : ", " + c.percentage + ")";
        // js_literal turns the hostile text into a script string, so its quotes cannot end the
        // literal early. Each round sends the same record for image 1.
        push("onMetadataBatch([{\"idx\":1,\"aspect\":0.5,\"description\":" + js_literal(HOSTILE) + "}]" + tail);
        EXPECT_EQ(eval("document.getElementById('loadingBar').style.width"), json(c.bar)) << c.percentage;
        EXPECT_EQ(text_of("statusActivity"), c.activity) << c.percentage;
    }
    EXPECT_EQ(eval("S.metadata[1].description"), json(HOSTILE));
    EXPECT_EQ(eval("S.images[1].aspect"), json(0.5));

    push("setWorkerStatus(2, " + js_literal("Reading metadata, Thumbnails " + HOSTILE) + ")");
    EXPECT_EQ(text_of("statusWorkers"), "⚙ 2 · Reading metadata, Thumbnails " + HOSTILE);
    // A count of zero clears the text instead of showing "0".
    push("setWorkerStatus(0, '')");
    EXPECT_EQ(text_of("statusWorkers"), "");
    push("setActivity(" + js_literal(HOSTILE) + ")");
    EXPECT_EQ(text_of("statusActivity"), HOSTILE);
    // Sets text and bar together, whatever the last push left there.
    push("onLoadingComplete()");
    EXPECT_EQ(text_of("statusActivity"), "Ready");
    EXPECT_EQ(eval("document.getElementById('loadingBar').style.width"), json("100%"));
    EXPECT_EQ(eval("window.hacked === undefined && document.querySelectorAll('img:not(.card-img)').length"), json(0));
}

TEST_F(PageTest, RecordsOfTheNewFolderBeforeItsReplyAreKeptAndTheOldFoldersAreNot)
{
    host->offer_value("get_startup_args", startup_args(""));
    // Plain pointers to the fixture's app and window, so both have to stay alive for as long as
    // the handler can be called.
    webview::App* const page_app = &*app;
    webview::WindowId* const page_window = &window;
    host->offer("open_folder", [page_app, page_window](const json&) {
        // As the host queues them while the page waits: a late push of the folder before, the
        // reset, then the new folder's first records, all before the reply.
        page_app->evaluate(*page_window, R"(onMetadataBatch([{"idx":5,"aspect":2,"description":"old"}], -1))");
        // The dividing line of the test: the record for image 5 comes before this reset and must
        // vanish, the one for image 1 comes after it and must survive the reply.
        page_app->evaluate(*page_window, "S.thumbCache.clear(); S.thumbPending.clear(); S.thumbFailed.clear();");
        page_app->evaluate(*page_window, R"(onMetadataBatch([{"idx":1,"aspect":0.5,"description":"early"}], 0))");
        return folder_reply(3);
    });
    open_page();
    // A record from before the folder was opened; it must not carry over to image 0 of the new
    // folder.
    push(R"(onMetadataBatch([{"idx":0,"aspect":1.333,"description":"before"}], -1))");
    push("openFolder('/new')");
    ASSERT_TRUE(wait_for("document.getElementById('statusCount').textContent === '3 images'"));
    // Object keys are strings in JavaScript, hence "1". This is the check that shows the records
    // for images 0 and 5 are gone.
    EXPECT_EQ(eval("Object.keys(S.metadata)"), json::array({"1"}));
    EXPECT_EQ(eval("S.metadata[1].description"), json("early"));
    // 1.333 is what an image without a record has: image 2 was never sent one. Image 1 takes 0.5
    // from its early record.
    EXPECT_EQ(eval("S.images.map(i => i.aspect)"), json::array({1.333, 0.5, 1.333}));
}

TEST_F(PageTest, DisabledEntriesDoNothingAndEntriesWithoutTheirHostCallStayDisabled)
{
    host->offer_value("get_startup_args", startup_args(""));
    // Apart from the startup arguments this is the only call offered, so of the entries checked
    // here exit alone may be enabled.
    host->offer_value("exit_app", nullptr);
    open_page();
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("get_startup_args") > 0; }));
    const json disabled = eval("[...document.querySelectorAll('.menu-entry.disabled')].map(e => e.dataset.action)");
    for (const char* key : {"settings", "background-tasks", "bad-quality", "launch-ravelle", "slideshow", "about",
                            "manual", "launch-ortelo"})
        EXPECT_THAT(disabled, ::testing::Contains(json(key))) << key;
    EXPECT_THAT(disabled, ::testing::Not(::testing::Contains(json("exit"))));
    EXPECT_EQ(eval("document.getElementById('browseBtn').disabled"), json(true));

    // Tries a disabled entry by a click and by calling menuAction directly, since both ways have
    // to be refused.
    push("document.querySelector('[data-action=settings]').click(); menuAction('settings'); menuAction('slideshow');");
    push("document.querySelector('[data-menu=fileMenu]').click();");
    EXPECT_EQ(eval("document.querySelector('[data-menu=fileMenu]').classList.contains('open')"), json(true));
    push("document.querySelector('[data-action=exit]').click();");
    // Gives unwanted calls time to arrive before the list of calls is compared.
    settle();
    EXPECT_EQ(eval("document.querySelector('[data-menu=fileMenu]').classList.contains('open')"), json(false));
    ASSERT_TRUE(webview::testing::pump_until(
        [&] { return host->count("exit_app") > 0 && host->count("get_startup_args") > 0; }));
    // The exact list, in order: a call from settings or slideshow would add an element and fail
    // the test.
    EXPECT_THAT(host->calls(), ::testing::ElementsAre("get_startup_args []", "exit_app []"));
}

TEST_F(PageTest, TheAboutBoxShowsTheHostsTextsAsText)
{
    host->offer_value("get_startup_args", startup_args(""));
    // Markup is put into the name, the description and the credits, so each place that shows a
    // host text is tried.
    host->offer_value("show_about", ordered_json{{"name", "Vistaro " + HOSTILE},
                                                 {"version", "1.0"},
                                                 {"author", "A & B"},
                                                 {"description", "Fast <b>photo</b> browser"},
                                                 {"credits", {"libvips", HOSTILE}}});
    open_page();
    push("menuAction('about')");
    // The overlay may not exist until the box is first shown, so its presence is tested before its
    // classes are read.
    ASSERT_TRUE(wait_for("document.getElementById('aboutOverlay') && "
                         "document.getElementById('aboutOverlay').classList.contains('shown')"));
    EXPECT_EQ(eval("document.querySelector('#aboutOverlay h2').textContent"), json("Vistaro " + HOSTILE));
    EXPECT_EQ(eval("document.querySelector('#aboutOverlay .about-version').textContent"), json("Version 1.0"));
    EXPECT_EQ(eval("[...document.querySelectorAll('#aboutOverlay li')].map(l => l.textContent)"),
              json::array({"libvips", HOSTILE}));
    // Counts images and bold text in one sum. If the description's <b> were taken as markup the
    // sum would be 2, and an image from the hostile text would raise it as well.
    EXPECT_EQ(eval("document.querySelectorAll('#aboutOverlay img').length + "
                   "document.querySelectorAll('#aboutOverlay p b').length"),
              json(1));  // only the "Author:" label is bold
    push("[...document.querySelectorAll('#aboutOverlay button')].find(b => b.textContent === 'Close').click()");
    EXPECT_EQ(eval("document.getElementById('aboutOverlay').classList.contains('shown')"), json(false));
    push("menuAction('about')");
    ASSERT_TRUE(wait_for("document.getElementById('aboutOverlay').classList.contains('shown')"));
    // Closing only takes the "shown" class away, and opening again must not add a second element
    // with the same id.
    EXPECT_EQ(eval("document.querySelectorAll('#aboutOverlay').length"), json(1));
}

} // namespace
