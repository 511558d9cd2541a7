/*
 * Lets a test drive webview windows by running the default GLib main loop by hand on the calling
 * thread. The waits all go through pump_until, which alternates between checking a condition and
 * running one loop iteration. pump_queue, eval_json and screenshot start asynchronous work whose
 * callback runs inside that loop and leaves its result in shared state, which the waiting function
 * reads afterwards. That state is held by shared_ptr, so a callback arriving after a timed-out
 * wait still writes to live memory.
 */
#include "webview/tests/web_test_kit.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace webview::testing {

WindowOptions quiet(WindowOptions options)
{
    options.takes_focus = false;
    GdkRectangle area{0, 0, 1600, 1200};
    if (GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0); monitor != nullptr)
        gdk_monitor_get_geometry(monitor, &area);
    // Adding the origin keeps this right for a monitor that does not start at 0,0. A 1920x1080
    // monitor at 0,0 gives 980,560, and the fallback area gives 820,620.
    options.position = std::pair{area.x + area.width / 2 + 20, area.y + area.height / 2 + 20};
    return options;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // A periodic wake-up so that a blocking iteration never outlasts the limit.
    const guint tick = g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Checked before the first iteration, so a condition that already holds succeeds without
    // dispatching anything, even with a zero limit.
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    // The tick always asks to continue, so it would keep firing after the wait if it were not
    // removed here.
    g_source_remove(tick);
    return held;
}

void pump_queue(const App& app)
{
    auto ran = std::make_shared<bool>(false);
    app.post(0, [ran](GtkWindow*, WebKitWebView*) { *ran = true; });
    if (!pump_until([&] { return *ran; }))
        throw std::runtime_error{"the GTK queue did not run"};
}

nlohmann::json eval_json(const App& app, WindowId window, const std::string& script)
{
    auto outcome = std::make_shared<std::optional<EvalResult>>();
    app.evaluate(window, script, [outcome](EvalResult result) { *outcome = std::move(result); });
    if (!pump_until([&] { return outcome->has_value(); }))
        throw std::runtime_error{"the evaluation did not end: " + script};
    if ((*outcome)->error)
        throw std::runtime_error{*(*outcome)->error};
    return nlohmann::json::parse((*outcome)->json);
}

bool wait_for_page(const App& app, WindowId window, const std::string& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        nlohmann::json value;
        try {
            // The parentheses make the negations cover the whole expression: without them, "a ||
            // b" would become "!!a || b" and could yield b's raw value instead of a boolean.
            value = eval_json(app, window, "!!(" + condition + ")");
        } catch (const std::runtime_error&) {
            // A failed script counts as "not yet", for instance while the page has not defined a
            // name the condition uses.
            value = false;
        }
        if (value == true)
            return true;
        // Let the page run a little before asking again.
        auto woke = std::make_shared<bool>(false);
        g_timeout_add(
            10, +[](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            woke.get());
        pump_until([&] { return *woke; });
    }
    return false;
}

void close_like_window_manager(const App& app, WindowId window)
{
    if (GtkWindow* gtk = app.gtk_window(window); gtk != nullptr)
        gtk_window_close(gtk);
}

int screenshot(const App& app, WindowId window, const std::filesystem::path& png)
{
    WebKitWebView* view = app.web_view(window);
    if (view == nullptr)
        return 0;
    struct Shot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    };
    auto shot = std::make_shared<Shot>();
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap-allocated shared_ptr that was passed through the C callback's
            // data pointer and frees it on return.
            std::unique_ptr<std::shared_ptr<Shot>> owner{static_cast<std::shared_ptr<Shot>*>(data)};
            (*owner)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*owner)->done = true;
        },
        std::make_unique<std::shared_ptr<Shot>>(shot).release());
    if (!pump_until([&] { return shot->done; }) || shot->surface == nullptr)
        return 0;
    cairo_surface_t* image = cairo_surface_map_to_image(shot->surface, nullptr);
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::set<std::uint32_t> colours;
    // Samples every third pixel in both directions, so 300x200 pixels need 6700 reads and the
    // result is a lower bound on the colours present.
    for (int y = 0; y < height && data != nullptr; y += 3) {
        // The stride counts bytes, so it is applied before the cast to 32-bit pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; x += 3)
            colours.insert(row[x]);
    }
    cairo_surface_unmap_image(shot->surface, image);
    cairo_surface_write_to_png(shot->surface, png.c_str());
    cairo_surface_destroy(shot->surface);
    return static_cast<int>(colours.size());
}

bool wait_for_calls(const App& app, std::chrono::milliseconds limit)
{
    // Returns at once when no call is running, so a call the page has yet to start is not waited
    // for.
    return pump_until([&] { return app.calls_running() == 0; }, limit);
}

} // namespace webview::testing
