// The viewer windows' script in a real window, loaded from the real loopback server with a
// recording host behind its API: the keys, cinema mode, the slideshow's start and stop and the
// question before unsaved edits are closed away.
#include "vistaro/viewer/page/tests/viewer_page_fixture.hpp"

#include "webview/tests/web_test_kit.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using vistaro_test::ViewerScriptTest;

TEST_F(ViewerScriptTest, SpaceOutsideAFieldTogglesCinemaModeAndInsideOneIsASpace)
{
    open_viewer();
    count_keys();
    press(GDK_KEY_space);
    ASSERT_TRUE(keys_seen(1));
    EXPECT_TRUE(cinema());
    EXPECT_EQ(eval("document.getElementById('viewer').classList.contains('cinema-active')"), json(true));
    EXPECT_EQ(eval("document.getElementById('cinemaIconCollapse').style.display"), json(""));
    EXPECT_EQ(eval("document.getElementById('cinemaIconExpand').style.display"), json("none"));
    press(GDK_KEY_space);
    ASSERT_TRUE(keys_seen(2));
    EXPECT_FALSE(cinema());

    for (const std::string field : {"fKeywords", "fDesc", "fPOI"}) {
        (void)eval("document.getElementById('" + field + "').focus(); 0");
        const int before = eval("window.keysSeen").get<int>();
        press(GDK_KEY_space);
        ASSERT_TRUE(keys_seen(before + 1)) << field;
        EXPECT_FALSE(cinema()) << field;
        EXPECT_EQ(eval("document.getElementById('" + field + "').value"), json(" ")) << field;
    }
    // Typing in a field marks the edits as unsaved and shows the Save button.
    EXPECT_EQ(eval("document.getElementById('saveBtn').classList.contains('visible')"), json(true));
}

TEST_F(ViewerScriptTest, EscapeStopsTheSlideshowFirstAndThenClosesEveryViewer)
{
    open_viewer(true);
    // The slideshow starts half a second in and hides the panel.
    ASSERT_TRUE(wait_for("document.querySelector('.info-panel').classList.contains('cinema')"));
    count_keys();
    press(GDK_KEY_Escape);
    ASSERT_TRUE(keys_seen(1));
    EXPECT_FALSE(cinema());
    EXPECT_TRUE(window_open());
    EXPECT_TRUE(host->calls_of("close_viewer_windows").empty());

    press(GDK_KEY_Escape);
    ASSERT_TRUE(webview::testing::pump_until([&] { return !window_open(); }));
    // The server has the viewers closed after its reply is sent, which the page may close on first.
    ASSERT_TRUE(host_calls("close_viewer_windows", 1));
    EXPECT_EQ(host->calls_of("close_viewer_windows").size(), 1U);
    EXPECT_TRUE(boxes->asked.empty());
}

TEST_F(ViewerScriptTest, UnsavedEditsAreClosedOnlyAfterTheUserAgrees)
{
    open_viewer();
    (void)eval("const f = document.getElementById('fCity'); f.value = 'Graz'; "
               "f.dispatchEvent(new Event('input', {bubbles: true})); 0");
    count_keys();
    boxes->answers = {false, true};
    press(GDK_KEY_Escape);
    ASSERT_TRUE(keys_seen(1));
    ASSERT_EQ(boxes->asked, std::vector<std::string>{"You have unsaved edits. Close anyway?"});
    // Declined: the viewer stays and asks the server nothing.
    (void)eval("0");
    EXPECT_TRUE(window_open());
    EXPECT_TRUE(host->calls_of("close_viewer_windows").empty());

    // The close button asks again; agreed, every viewer closes.
    (void)eval("document.getElementById('closeBtn').click(); 0");
    ASSERT_TRUE(webview::testing::pump_until([&] { return !window_open(); }));
    // The server has the viewers closed after its reply is sent, which the page may close on first.
    ASSERT_TRUE(host_calls("close_viewer_windows", 1));
    EXPECT_EQ(boxes->asked.size(), 2U);
    EXPECT_EQ(host->calls_of("close_viewer_windows").size(), 1U);
}

TEST_F(ViewerScriptTest, WithoutEditsTheCloseButtonClosesWithoutAQuestion)
{
    open_viewer();
    (void)eval("document.getElementById('cinemaBtn').click(); 0");
    EXPECT_TRUE(cinema());
    (void)eval("document.getElementById('closeBtn').click(); 0");
    ASSERT_TRUE(webview::testing::pump_until([&] { return !window_open(); }));
    // The server has the viewers closed after its reply is sent, which the page may close on first.
    ASSERT_TRUE(host_calls("close_viewer_windows", 1));
    EXPECT_TRUE(boxes->asked.empty());
    EXPECT_EQ(host->calls_of("close_viewer_windows").size(), 1U);
}

} // namespace
