/*
 * Builds GDK events by hand and delivers them straight to the web view of one window. Each send
 * posts a closure to the app, which fills in the event, attaches the seat's pointer or keyboard
 * and hands it over; the sender then pumps the queue and evaluates a throwaway expression, so that
 * the page has taken the event before the next one is built. Clicks, drags and key strokes are
 * sequences of these sends and rely on that order.
 */
#include "vistaro/page/tests/page_input.hpp"

#include "webview/tests/web_test_kit.hpp"

#include <gtk/gtk.h>

namespace vistaro::testing {

namespace {

// The default seat's pointer or keyboard.
GdkDevice* seat_device(bool keyboard)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// Hands `event` to the web view and frees it.
void deliver(WebKitWebView* view, GdkEvent* event)
{
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
}

} // namespace

void PageInput::send_button(GdkEventType type, double x, double y, guint state)
{
    app_.post(window_, [type, x, y, state](GtkWindow*, WebKitWebView* view) {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
        GdkEvent* event = gdk_event_new(type);
        int root_x = 0;
        int root_y = 0;
        // The root position is worked out from whole pixels, while the event's own x and y keep
        // their fractions.
        gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
        // Motion and button events name their common fields alike.
        const auto place = [&](auto& fields) {
            // The event owns a reference to its window, which gdk_event_free gives back; without
            // this extra one the widget would lose its own.
            fields.window = GDK_WINDOW(g_object_ref(target));
            fields.send_event = TRUE;
            fields.time = GDK_CURRENT_TIME;
            fields.x = x;
            fields.y = y;
            fields.x_root = root_x;
            fields.y_root = root_y;
            fields.state = state;
        };
        // GdkEvent is a union, so only the member that belongs to the type may be filled; a motion
        // event has no button number.
        if (type == GDK_MOTION_NOTIFY) {
            place(event->motion);
        } else {
            place(event->button);
            event->button.button = 1;
        }
        gdk_event_set_device(event, seat_device(false));
        deliver(view, event);
    });
    webview::testing::pump_queue(app_);
    (void)webview::testing::eval_json(app_, window_, "0");
}

void PageInput::press(double x, double y)
{
    send_button(GDK_BUTTON_PRESS, x, y, 0);
}

void PageInput::move(double x, double y, bool held)
{
    send_button(GDK_MOTION_NOTIFY, x, y, held ? GDK_BUTTON1_MASK : 0);
}

void PageInput::release(double x, double y)
{
    // GDK's state describes the moment just before the event, so a release still carries the
    // button's mask and a press does not.
    send_button(GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK);
}

void PageInput::click(double x, double y)
{
    press(x, y);
    release(x, y);
}

void PageInput::drag(double from_x, double from_y, double to_x, double to_y, int steps)
{
    press(from_x, from_y);
    // Counting from 1 skips the start point, already pressed, and ends on the target: from 0 to 60
    // in 6 steps moves to 10, 20 and so on up to 60. With 0 steps there is only the press and the
    // release.
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        move(from_x + (to_x - from_x) * t, from_y + (to_y - from_y) * t);
    }
    release(to_x, to_y);
}

void PageInput::scroll(double x, double y, double notches)
{
    app_.post(window_, [x, y, notches](GtkWindow*, WebKitWebView* view) {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        int root_x = 0;
        int root_y = 0;
        gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
        event->scroll.window = GDK_WINDOW(g_object_ref(target));
        event->scroll.send_event = TRUE;
        event->scroll.time = GDK_CURRENT_TIME;
        event->scroll.x = x;
        event->scroll.y = y;
        event->scroll.x_root = root_x;
        event->scroll.y_root = root_y;
        // GDK reads the deltas only for the smooth direction.
        event->scroll.direction = GDK_SCROLL_SMOOTH;
        event->scroll.delta_x = 0;
        event->scroll.delta_y = notches;
        gdk_event_set_device(event, seat_device(false));
        deliver(view, event);
    });
    webview::testing::pump_queue(app_);
    (void)webview::testing::eval_json(app_, window_, "0");
}

void PageInput::send_key(GdkEventType type, guint keyval, GdkModifierType state)
{
    app_.post(window_, [type, keyval, state](GtkWindow*, WebKitWebView* view) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // A keyval may be produced by several keys, and the first is taken; when the keymap has
        // none, the keycode stays 0.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                              &count) &&
            count > 0)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        // The keymap call allocates the array for its caller; g_free accepts null, so the case
        // without entries needs no branch.
        g_free(keys);
        gdk_event_set_device(event, seat_device(true));
        deliver(view, event);
    });
    webview::testing::pump_queue(app_);
    (void)webview::testing::eval_json(app_, window_, "0");
}

void PageInput::key(guint keyval, GdkModifierType state)
{
    send_key(GDK_KEY_PRESS, keyval, state);
    send_key(GDK_KEY_RELEASE, keyval, state);
}

} // namespace vistaro::testing
