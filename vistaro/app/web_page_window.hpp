#pragma once

#include "vistaro/host/page_window.hpp"
#include "webview/app.hpp"

namespace vistaro {

// The host's main window in its real form: scripts go into the web-view layer's one queue for
// the main window and do nothing once it is gone.
class WebPageWindow final : public PageWindow {
public:
    // The window `window` of `app`; the App must outlive every evaluation.
    WebPageWindow(const webview::App& app, webview::WindowId window) : app_{app}, window_{window} {}

    // Queues `script`; the future gives nothing once it has run, or the error text of a script
    // that threw or of a window that has gone.
    std::future<std::optional<std::string>> evaluate(std::string script) override;
    // Queues the call; its future as for evaluate().
    std::future<std::optional<std::string>> call(std::string_view function,
                                                 const std::vector<nlohmann::ordered_json>& args) override;

private:
    const webview::App& app_;
    webview::WindowId window_;
};

} // namespace vistaro
