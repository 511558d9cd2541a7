#pragma once

#include <gtk/gtk.h>

namespace webview {

// Returns the part of the screen that windows may use on the monitor that shows `window` (the
// primary monitor, else the first, when it is not shown yet): the monitor's work area, without
// its panels. GTK thread.
[[nodiscard]] GdkRectangle work_area_of(GtkWindow* window);

// Keeps the top-level window `window` inside the work area of its monitor for as long as it
// lives: it never grows larger than the area, and whenever it is placed or sized so that a part
// lies outside (say centred over a taller parent, or grown after it was shown) it is moved just
// inside. For windows whose size and place their toolkit chooses, such as the file chooser.
// GTK thread.
void keep_inside_work_area(GtkWindow* window);

} // namespace webview
