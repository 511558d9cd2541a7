#pragma once

#include "webview/app.hpp"

#include <gdk/gdk.h>

namespace vistaro::testing {

// Pointer and key input handed to a window's web view as GDK events, so the browser handles them
// as its own input (clicks made from press and release, default actions, focus), without the
// shared display's pointer or keyboard focus. Coordinates are the page's window coordinates.
// GTK thread only; each call returns once the page has taken the event.
class PageInput {
public:
    // Input for window `window` of `app`; both outlive this object.
    PageInput(const webview::App& app, webview::WindowId window) : app_(app), window_(window) {}

    // Presses the left button at (x, y).
    void press(double x, double y);
    // Moves the pointer to (x, y), the left button held when `held`.
    void move(double x, double y, bool held = true);
    // Releases the left button at (x, y).
    void release(double x, double y);
    // Presses and releases the left button at (x, y).
    void click(double x, double y);
    // Drags with the left button from one point to another in `steps` moves.
    void drag(double from_x, double from_y, double to_x, double to_y, int steps = 6);
    // Turns the wheel at (x, y) by `notches` (above 0 down, below 0 up), one smooth scroll of
    // that many lines a notch, as a touchpad or a wheel mouse gives.
    void scroll(double x, double y, double notches);
    // Presses and releases key `keyval` with the modifiers `state` (GDK_CONTROL_MASK, ...).
    void key(guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0));

private:
    // Sends one button or motion event with the modifier and button mask `state`.
    void send_button(GdkEventType type, double x, double y, guint state);
    void send_key(GdkEventType type, guint keyval, GdkModifierType state);

    const webview::App& app_;
    webview::WindowId window_;
};

} // namespace vistaro::testing
