// The folder chooser and the page's message boxes on a 1366 x 768 screen (the build runs this
// program on such a screen): each opens inside the work area with its buttons on the screen.
#include "webview/app.hpp"
#include "webview/folder_dialog.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using namespace webview;
using namespace webview::testing;
using namespace std::chrono_literals;

// Where a widget lies on the screen, in pixels.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Returns whether the box lies wholly inside `area`.
    [[nodiscard]] bool inside(const GdkRectangle& area) const
    {
        return width > 1 && height > 1 && x >= area.x && y >= area.y && x + width <= area.x + area.width &&
               y + height <= area.y + area.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
}

// Returns where the top-level window `window` lies on the screen, as the X server has it.
Box window_box(GtkWidget* window)
{
    GdkWindow* shown = gtk_widget_get_window(window);
    Box box;
    gdk_window_get_origin(shown, &box.x, &box.y);
    box.width = gdk_window_get_width(shown);
    box.height = gdk_window_get_height(shown);
    return box;
}

// Returns where the mapped widget `widget` lies on the screen.
Box widget_box(GtkWidget* widget)
{
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    Box box;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &box.x, &box.y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &origin_x, &origin_y);
    box.x += origin_x;
    box.y += origin_y;
    box.width = allocation.width;
    box.height = allocation.height;
    return box;
}

// Returns the mapped top-level window of the GTK type `type` (a file chooser, a message box), or
// nullptr.
GtkWidget* open_dialog(GType type)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(all);
    return found;
}

// Runs the GTK loop until the window's place and size have stayed the same for a while (the
// chooser sizes itself again after it is shown), at most `limit`.
void wait_until_still(GtkWidget* window, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Box last = window_box(window);
    int still = 0;
    while (still < 25 && std::chrono::steady_clock::now() < deadline) {
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(10ms);
        const Box now = window_box(window);
        still = (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height) ? still + 1
                                                                                                          : 0;
        last = now;
    }
}

// Expects the mapped dialog inside the work area, with the buttons of `responses` on the screen.
void expect_inside(GtkWidget* dialog, const GdkRectangle& area, std::initializer_list<int> responses)
{
    const Box window = window_box(dialog);
    EXPECT_TRUE(window.inside(area)) << "the dialog lies at " << window;
    for (const int response : responses) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        ASSERT_NE(button, nullptr) << response;
        EXPECT_TRUE(gtk_widget_get_mapped(button)) << response;
        EXPECT_TRUE(widget_box(button).inside(area))
            << "button " << response << " lies at " << widget_box(button) << ", the dialog at " << window;
    }
}

// A main window as the photo browser opens it, wider and taller than the screen, whose page
// reaches the folder chooser through host.browse().
class SmallScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        app.emplace();
        GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
        ASSERT_NE(monitor, nullptr);
        gdk_monitor_get_workarea(monitor, &area);
        ASSERT_EQ(area.width, 1366) << "this program runs on a 1366 x 768 screen";
        ASSERT_EQ(area.height, 768) << "this program runs on a 1366 x 768 screen";

        App* const shared = &*app;
        HostBridge bridge;
        bridge.methods = {"browse"};
        bridge.call = [shared, this](const std::string&, const json&) {
            GtkFolderDialog dialog{*shared, id};
            const auto folder = dialog.choose_folder("Select Folder");
            return BridgeAnswer{folder ? json(folder->string()) : json(nullptr), std::nullopt};
        };
        WindowOptions options;
        options.title = "Main";
        options.html = "<!doctype html><html><body><script>window.results = {};</script></body></html>";
        options.base_uri = "http://127.0.0.1:9/page/";
        options.width = 1400;
        options.height = 900;
        options.min_width = 800;
        options.min_height = 600;
        options.bridge = std::move(bridge);
        id = app->open(std::move(options));
        ASSERT_TRUE(wait_for_page(*app, id, "window.results !== undefined && document.readyState === 'complete'"));
    }

    void TearDown() override
    {
        if (app) {
            EXPECT_TRUE(wait_for_calls(*app));
            app.reset();
        }
    }

    std::optional<App> app;
    GdkRectangle area{};
    std::atomic<WindowId> id{0};
};

TEST_F(SmallScreenTest, TheFolderChooserOpensInsideTheWorkAreaWithItsButtonsOnIt)
{
    app->evaluate(id, "host.browse().then(v => { results.browse = v; });");
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(pump_until([&] { return (chooser = open_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
    wait_until_still(chooser, 5s);
    expect_inside(chooser, area, {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT});

    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(wait_for_page(*app, id, "results.browse !== undefined"));
    EXPECT_EQ(eval_json(*app, id, "results.browse"), json(nullptr));
}

TEST_F(SmallScreenTest, ThePagesMessageBoxesWithLongTextsOpenInsideTheWorkArea)
{
    // Texts as long as the photo browser shows: a paragraph and a long path without a space.
    std::string path = "/home/someone";
    while (path.size() < 400)
        path += "/Pictures_from_the_summer_holiday_at_the_lake";
    std::string paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += "ExifTool was not found, so the photos cannot be read. ";
    struct Case {
        std::string script;
        std::initializer_list<int> buttons;
    };
    const Case cases[] = {
        {"alert(" + json(paragraph + "\n\n" + path).dump() + ")", {GTK_RESPONSE_OK}},
        {"results.confirmed = confirm(" + json(paragraph + "\n\n" + path).dump() + ")",
         {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 20));
        app->evaluate(id, "setTimeout(() => { " + c.script + "; }, 0);");
        GtkWidget* box = nullptr;
        ASSERT_TRUE(pump_until([&] { return (box = open_dialog(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
        wait_until_still(box, 5s);
        expect_inside(box, area, c.buttons);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        ASSERT_TRUE(pump_until([&] { return open_dialog(GTK_TYPE_MESSAGE_DIALOG) == nullptr; }));
    }
}

} // namespace
