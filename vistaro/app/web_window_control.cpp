#include "vistaro/app/web_window_control.hpp"

#include <string>

namespace vistaro {

WebWindowControl::WebWindowControl(const webview::App& app, webview::WindowId main_window,
                                   std::function<void(std::string_view)> log)
    : app_{app}, dialog_{app, main_window}, log_{std::move(log)}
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

void WebWindowControl::open_viewer(std::size_t idx, bool slideshow)
{
    if (log_)
        log_("viewer for image " + std::to_string(idx) + (slideshow ? " (slideshow)" : "") + " not available");
}

} // namespace vistaro
