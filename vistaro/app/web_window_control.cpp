/*
 * Carries out the host's window requests through the App, the folder dialog and the viewer
 * windows. The main window's id serves twice: the dialog is built over it, and closing the viewers
 * spares it.
 */
#include "vistaro/app/web_window_control.hpp"

#include <string>

namespace vistaro {

WebWindowControl::WebWindowControl(const webview::App& app, webview::WindowId main_window,
                                   std::shared_ptr<ViewerWindows> viewers)
    : app_{app}, main_window_{main_window}, dialog_{app, main_window}, viewers_{std::move(viewers)}
{
}

std::optional<std::string> WebWindowControl::choose_folder()
{
    const auto folder = dialog_.choose_folder("Select Folder");
    if (!folder)
        return std::nullopt;
    return folder->string();
}

void WebWindowControl::destroy_all_windows()
{
    for (const webview::WindowId window : app_.windows())
        app_.destroy(window);
}

void WebWindowControl::collect_page_garbage()
{
    app_.collect_garbage();
}

void WebWindowControl::open_viewer(std::size_t idx, bool slideshow)
{
    // With no viewer windows set, the request is silently dropped.
    if (viewers_)
        viewers_->open(idx, slideshow);
}

void WebWindowControl::close_viewers()
{
    for (const webview::WindowId window : app_.windows()) {
        // Any window other than the main one is closed as a viewer.
        if (window != main_window_)
            app_.destroy(window);
    }
}

} // namespace vistaro
