// The viewer windows' script in a real window, loaded from the real loopback server with a
// recording host behind its API: the keys, cinema mode, the slideshow's start and stop and the
// question before unsaved edits are closed away.
#include "suite/exiftool/exiftool_search.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/server/tests/recording_host.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/startup_values.hpp"
#include "webview/app.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The viewer page's markup with the ids and classes its script reaches, and its data block.
std::string viewer_page(const json& data)
{
    return R"(<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Viewer</title>
<style>.info-panel{opacity:0}.info-panel.visible{opacity:1}.info-panel.cinema{opacity:0}</style></head><body>
<div id="viewer"><img id="mainImg" src=""><img id="slideNext" src=""></div>
<div class="info-panel"><div class="stars" id="stars"></div>
<input class="field-input" id="fPOI"><input class="field-input" id="fCountry"><input class="field-input" id="fState">
<input class="field-input" id="fCity"><input class="field-input" id="fSublocation">
<textarea class="field-input kw-input" id="fKeywords" rows="3"></textarea>
<textarea class="field-input" id="fDesc" rows="4"></textarea>
<button class="save-btn" id="saveBtn">Save changes</button><div class="status" id="statusMsg"></div></div>
<div class="top-buttons"><button class="top-btn" id="cinemaBtn"><svg id="cinemaIconExpand"></svg>
<svg id="cinemaIconCollapse" style="display:none"></svg></button><button class="top-btn">&times;</button></div>
<div class="slide-counter" id="slideCounter"></div>
<script type="application/json">)" + data.dump() + R"(</script>
<script type="module" src="viewer_main.js"></script></body></html>)";
}

// Confirmation boxes that write down each question and answer from a queue (no when it is empty).
class AnsweringBoxes : public webview::ConfirmBoxes {
public:
    void confirm(webview::WindowId, const std::string& message, std::function<void(bool)> answer) override
    {
        asked.push_back(message);
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.pop_front();
        answer(yes);
    }

    std::vector<std::string> asked;
    std::deque<bool> answers;
};

class ViewerScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        startup = std::make_unique<vistaro::StartupValues>(data.path(), suite::ExiftoolSearchPlaces{});
        store = std::make_shared<vistaro::ImageStore>(*startup, nullptr);
        auto thumbnails = std::make_shared<vistaro::ThumbnailValues>(data.path(), [](std::string) {});
        server = std::make_unique<vistaro::ThumbnailServer>(vistaro::ServerParts{store, thumbnails, nullptr, {}, {}});
        server->set_api(host);
        server->start();
        app.emplace();
        app->set_confirm_boxes(boxes);
    }

    void TearDown() override
    {
        if (app) {
            EXPECT_TRUE(webview::testing::wait_for_calls(*app));
            app.reset();
        }
        if (server)
            server->shutdown();
    }

    // Opens the viewer page; waits until its script has run and the panel has slid in.
    void open_viewer(bool slideshow = false)
    {
        const json values{{"_apiBase", server->base_address(host->generation.load()) + "/api"},
                          {"_viewerIdx", 0},
                          {"_launchSlideshow", slideshow},
                          {"_customPOIs", json::array()},
                          {"_origW", 0},
                          {"_origDate", ""}};
        webview::WindowOptions options;
        options.title = "viewer";
        options.html = viewer_page(values);
        options.base_uri = server->token_address() + "/viewer/";
        options.width = 1000;
        options.height = 700;
        window = app->open(webview::testing::quiet(std::move(options)));
        ASSERT_TRUE(wait_for("document.querySelector('.info-panel').classList.contains('visible')"));
    }

    json eval(const std::string& expression) { return webview::testing::eval_json(*app, window, expression); }
    bool wait_for(const std::string& condition) { return webview::testing::wait_for_page(*app, window, condition); }

    bool cinema() { return eval("document.querySelector('.info-panel').classList.contains('cinema')").get<bool>(); }

    // Presses and releases a key on the window's view as the keyboard would.
    void press(guint keyval)
    {
        WebKitWebView* view = app->web_view(window);
        ASSERT_NE(view, nullptr);
        GtkWidget* widget = GTK_WIDGET(view);
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
        const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        g_free(keys);
        for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
            event->key.send_event = TRUE;
            event->key.time = GDK_CURRENT_TIME;
            event->key.keyval = keyval;
            event->key.hardware_keycode = code;
            gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
            gtk_widget_event(widget, event);
            gdk_event_free(event);
        }
    }

    // Waits until the page has seen `count` key downs (counted by a listener the test adds).
    bool keys_seen(int count) { return wait_for("window.keysSeen >= " + std::to_string(count)); }

    void count_keys() { (void)eval("window.keysSeen = 0; document.addEventListener('keydown', () => { window.keysSeen += 1; }, true); 0"); }

    bool window_open() const
    {
        for (const auto id : app->windows())
            if (id == window)
                return true;
        return false;
    }

    testing_kit::TempFolder data;
    std::unique_ptr<vistaro::StartupValues> startup;
    std::shared_ptr<vistaro::ImageStore> store;
    std::unique_ptr<vistaro::ThumbnailServer> server;
    std::shared_ptr<vistaro_test::RecordingHost> host = std::make_shared<vistaro_test::RecordingHost>();
    std::shared_ptr<AnsweringBoxes> boxes = std::make_shared<AnsweringBoxes>();
    std::optional<webview::App> app;
    webview::WindowId window = 0;
};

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
    (void)eval("document.querySelector('.top-buttons .top-btn:not(#cinemaBtn)').click(); 0");
    ASSERT_TRUE(webview::testing::pump_until([&] { return !window_open(); }));
    EXPECT_EQ(boxes->asked.size(), 2U);
    EXPECT_EQ(host->calls_of("close_viewer_windows").size(), 1U);
}

TEST_F(ViewerScriptTest, WithoutEditsTheCloseButtonClosesWithoutAQuestion)
{
    open_viewer();
    (void)eval("document.getElementById('cinemaBtn').click(); 0");
    EXPECT_TRUE(cinema());
    (void)eval("document.querySelector('.top-buttons .top-btn:not(#cinemaBtn)').click(); 0");
    ASSERT_TRUE(webview::testing::pump_until([&] { return !window_open(); }));
    EXPECT_TRUE(boxes->asked.empty());
    EXPECT_EQ(host->calls_of("close_viewer_windows").size(), 1U);
}

} // namespace
