#include "webview/work_area.hpp"

#include <algorithm>

namespace webview {

namespace {

// Returns the monitor that shows `window`, else the primary monitor, else the first; may be null.
GdkMonitor* monitor_of(GtkWindow* window)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window)); shown != nullptr) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, shown); monitor != nullptr)
            return monitor;
    }
    if (GtkWindow* parent = gtk_window_get_transient_for(window); parent != nullptr) {
        if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(parent)); shown != nullptr) {
            if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, shown); monitor != nullptr)
                return monitor;
        }
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display); primary != nullptr)
        return primary;
    return gdk_display_get_monitor(display, 0);
}

// on_configure --
//   Called by GTK when the window was placed or sized.
// Results: FALSE, so the event goes on to GTK.
// Side effects: a window that lies partly outside the work area, its window manager's frame
//   included, is moved just inside, and shrunk first when it is larger than the area.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer)
{
    const GdkRectangle area = work_area_of(GTK_WINDOW(widget));
    GdkWindow* shown = gtk_widget_get_window(widget);
    if (area.width <= 0 || area.height <= 0 || shown == nullptr)
        return FALSE;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(shown, &frame);
    const int decoration_w = std::max(0, frame.width - event->width);
    const int decoration_h = std::max(0, frame.height - event->height);
    const int width = std::min(frame.width, area.width);
    const int height = std::min(frame.height, area.height);
    const int x = std::clamp(frame.x, area.x, area.x + area.width - width);
    const int y = std::clamp(frame.y, area.y, area.y + area.height - height);
    if (width != frame.width || height != frame.height)
        gtk_window_resize(GTK_WINDOW(widget), std::max(1, width - decoration_w), std::max(1, height - decoration_h));
    if (x != frame.x || y != frame.y)
        gtk_window_move(GTK_WINDOW(widget), x, y);
    return FALSE;
}

} // namespace

GdkRectangle work_area_of(GtkWindow* window)
{
    GdkRectangle area{0, 0, 0, 0};
    if (GdkMonitor* monitor = monitor_of(window); monitor != nullptr)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

void keep_inside_work_area(GtkWindow* window)
{
    const GdkRectangle area = work_area_of(window);
    if (area.width > 0 && area.height > 0) {
        GdkGeometry hints{};
        hints.max_width = area.width;
        hints.max_height = area.height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
}

} // namespace webview
