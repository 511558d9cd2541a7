#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vistaro {

// What the host asks of the web-view layer and the viewer beyond the main page's scripts: the
// main window's folder dialog, the end of every window, the viewer, and the web processes' garbage. The layer implements it
// (the GTK work on the GTK thread); tests use a recording double. Calls come from the bridge's
// worker threads, never from the GTK thread.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    // Opens the main window's folder dialog and blocks the calling worker until the user closes
    // it (the GTK thread keeps serving). Returns the chosen folder, or nothing on cancel. Throws
    // std::exception with a message when the dialog cannot be shown.
    virtual std::optional<std::string> choose_folder() = 0;

    // Has every window (the main window and each viewer window, in the layer's list order)
    // destroyed on the GTK thread; a window that cannot be destroyed is passed over. Returns
    // without waiting.
    virtual void destroy_all_windows() = 0;

    // Opens the viewer on image `idx` (already checked against the image count), starting its
    // slideshow when `slideshow` is set; returns without waiting for the window.
    virtual void open_viewer(std::size_t idx, bool slideshow) = 0;

    // Has every viewer window (every window but the main one) destroyed on the GTK thread;
    // returns without waiting.
    virtual void close_viewers() = 0;

    // Asks the web process of every window to collect its script garbage; returns without
    // waiting.
    virtual void collect_page_garbage() = 0;
};

} // namespace vistaro
