/*
 * Shows the viewer page in a real window and drives it from C++. SetUp builds the store, the
 * loopback server with the recording host behind it, and the app; open_viewer then loads the page
 * with a JSON block holding the server's address and remembers the window. The helpers that act on
 * the page work on that window, so they need open_viewer first. Most go through eval or wait_for,
 * press sends GTK events instead, and host_calls watches the other end, where the page's requests
 * arrive. TearDown closes the app before the server.
 */
#include "vistaro/viewer/page/tests/viewer_page_fixture.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace vistaro_test {

using nlohmann::json;

// The few inline style rules give the panel and the Save button the visibility that their classes
// stand for. The data goes in through js_literal, since a value may itself contain "</script>",
// which would otherwise end the block early.
std::string viewer_page(const json& data)
{
    // The script's relative name is resolved against the window's base address, which is how the
    // server comes to deliver it. Being a module it runs only after the markup is parsed, so it
    // can stand in the head and still find the elements.
    return R"(<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Viewer</title>
<style>.info-panel{opacity:0}.info-panel.visible{opacity:1}.info-panel.cinema{opacity:0}
.save-btn{opacity:0}.save-btn.visible{opacity:1}</style>
<script type="application/json" id="viewerData">)" + webview::js_literal(data) + R"(</script>
<script type="module" src="viewer_main.js"></script></head><body>
<div id="viewer"><img id="mainImg" alt="" src=""><img id="slideNext" alt="" src=""></div>
<div class="info-panel"><div class="stars" id="stars"><span class="s" data-r="1">&#9733;</span><span class="s" data-r="2">&#9733;</span><span class="s" data-r="3">&#9733;</span><span class="s" data-r="4">&#9733;</span><span class="s" data-r="5">&#9733;</span></div>
<div><span class="lbl">File</span><div class="val" id="fileName" title="Click to copy full path">photo.jpg</div></div>
<div><span class="lbl">Path</span><div class="val-sm" id="filePath" title="Click to copy folder path">/photos/photo.jpg</div></div>
<div class="row"><div><span class="lbl">Resolution</span><div class="val">0 x 0 px</div></div><div><span class="lbl">Date</span><div class="val"></div></div></div>
<div><span class="lbl">GPS</span><div class="val-sm" id="gpsVal">Not available</div></div>
<div style="position:relative"><input type="text" class="field-input" id="fPOI" autocomplete="off"><div id="poiDropdown" style="display:none"></div></div>
<div class="row"><input class="field-input" id="fCountry"><input class="field-input" id="fState"></div>
<div class="row"><input class="field-input" id="fCity"><input class="field-input" id="fSublocation"></div>
<textarea class="field-input kw-input" id="fKeywords" rows="3"></textarea>
<textarea class="field-input" id="fDesc" rows="4"></textarea>
<div id="personsRow" style="display:none"><span class="lbl" style="width:100%">People</span></div>
<button class="save-btn" id="saveBtn">Save changes</button>
<div id="skipToggle" style="background:#555"><div id="skipKnob" style="left:2px"></div></div>
<button class="action-btn" id="btnGeocode">Get location</button><button class="action-btn" id="btnAI">Get AI analysis</button>
<div class="status" id="statusMsg"></div></div>
<div class="top-buttons"><button class="top-btn" id="cinemaBtn"><svg id="cinemaIconExpand"></svg>
<svg id="cinemaIconCollapse" style="display:none"></svg></button><button class="top-btn" id="closeBtn">&times;</button></div>
<div class="slide-counter" id="slideCounter"></div></body></html>)";
}

// Both strings go in as script literals, so quotes and line breaks in them cannot end the
// expression. The event bubbles, so listeners further up hear it too, and the closing 0 gives the
// evaluation a plain result.
void type_into(const webview::App& app, webview::WindowId window, const std::string& id, const std::string& text)
{
    // A block of its own, so the page may be typed into again.
    (void)webview::testing::eval_json(app, window,
                                      "{ const f = document.getElementById(" + webview::js_literal(json(id)) +
                                          "); f.value = " + webview::js_literal(json(text)) +
                                          "; f.dispatchEvent(new Event('input', {bubbles: true})); } 0");
}

void AnsweringBoxes::confirm(webview::WindowId, const std::string& message, std::function<void(bool)> answer)
{
    asked.push_back(message);
    // The emptiness test comes first because front() needs an element. With answers {true} the
    // first question gets yes and the next one no.
    const bool yes = !answers.empty() && answers.front();
    if (!answers.empty())
        answers.pop_front();
    // Called before confirm returns, with the used answer already removed, so a question asked
    // from within the callback takes the next one.
    answer(yes);
}

void ViewerScriptTest::SetUp()
{
    // Skipping leaves SetUp here, but TearDown still runs, which is why it checks app and server
    // before using them.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    startup = std::make_unique<vistaro::StartupValues>(data.path(), suite::ExiftoolSearchPlaces{});
    store = std::make_shared<vistaro::ImageStore>(*startup, nullptr);
    auto thumbnails = std::make_shared<vistaro::ThumbnailValues>(data.path(), [](std::string) {});
    server = std::make_unique<vistaro::ThumbnailServer>(vistaro::ServerParts{store, thumbnails, nullptr, {}, {}});
    // The host is in place before the server starts, so the first request already finds it.
    server->set_api(host);
    server->start();
    app.emplace();
    app->set_confirm_boxes(boxes);
}

void ViewerScriptTest::TearDown()
{
    if (app) {
        // A failed wait is reported without stopping the teardown. The server is still up at this
        // point, so calls under way can be answered before the window goes.
        EXPECT_TRUE(webview::testing::wait_for_calls(*app));
        app.reset();
    }
    if (server)
        server->shutdown();
}

void ViewerScriptTest::open_viewer(bool slideshow, json values, long long idx)
{
    // The generation is read once, at opening. A test that changes it afterwards gets a page whose
    // address belongs to an earlier folder.
    values["_apiBase"] = server->base_address(host->generation.load()) + "/api";
    values["_viewerIdx"] = idx;
    values["_launchSlideshow"] = slideshow;
    // These values are only filled in when the caller gave none, while the address, index and
    // slideshow flag above are always overwritten.
    if (!values.contains("_customPOIs"))
        values["_customPOIs"] = json::array();
    if (!values.contains("_origW"))
        values["_origW"] = 0;
    if (!values.contains("_origDate"))
        values["_origDate"] = "";
    webview::WindowOptions options;
    options.title = "viewer";
    options.html = viewer_page(values);
    options.base_uri = server->token_address() + "/viewer/";
    options.width = 1000;
    options.height = 700;
    // The id has to be stored before the wait below, which looks at the page through it.
    window = app->open(webview::testing::quiet(std::move(options)));
    ASSERT_TRUE(wait_for("document.querySelector('.info-panel').classList.contains('visible')"));
}

json ViewerScriptTest::eval(const std::string& expression)
{
    return webview::testing::eval_json(*app, window, expression);
}

bool ViewerScriptTest::wait_for(const std::string& condition)
{
    return webview::testing::wait_for_page(*app, window, condition);
}

bool ViewerScriptTest::cinema()
{
    return eval("document.querySelector('.info-panel').classList.contains('cinema')").get<bool>();
}

void ViewerScriptTest::press(unsigned keyval)
{
    WebKitWebView* view = app->web_view(window);
    ASSERT_NE(view, nullptr);
    GtkWidget* widget = GTK_WIDGET(view);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Finds a physical key that yields the symbol; the array is allocated by GDK and freed here.
    // The code stays 0 when the layout has no such key.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    g_free(keys);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free gives up a reference to the window, so the event needs one of its own.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // Handed straight to the widget, so the window need not have the desktop's keyboard focus.
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
}

// Listening in the capture phase on the document counts a key before the handlers of the elements
// below can stop it. A second call would add a second listener and count each key twice.
void ViewerScriptTest::count_keys()
{
    (void)eval("window.keysSeen = 0; document.addEventListener('keydown', () => { window.keysSeen += 1; }, true); 0");
}

bool ViewerScriptTest::keys_seen(int count)
{
    return wait_for("window.keysSeen >= " + std::to_string(count));
}

bool ViewerScriptTest::window_open() const
{
    for (const auto id : app->windows())
        if (id == window)
            return true;
    return false;
}

void ViewerScriptTest::type_into(const std::string& id, const std::string& text)
{
    vistaro_test::type_into(*app, window, id, text);
}

std::string ViewerScriptTest::text_of(const std::string& id)
{
    // The element must exist, as the expression reads a property of it.
    return eval("document.getElementById(" + webview::js_literal(json(id)) + ").textContent").get<std::string>();
}

bool ViewerScriptTest::host_calls(const std::string& prefix, std::size_t count)
{
    // Satisfied by `count` or more calls, so a test that wants an exact number has to compare the
    // list's size itself.
    return webview::testing::pump_until([&] { return host->calls_of(prefix).size() >= count; });
}

} // namespace vistaro_test
