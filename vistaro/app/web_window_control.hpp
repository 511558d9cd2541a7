#pragma once

#include "vistaro/host/window_control.hpp"
#include "webview/app.hpp"
#include "webview/folder_dialog.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace vistaro {

// The host's window needs in their real form: the GTK folder chooser over the main window, the
// end of every window, and the viewer.
class WebWindowControl final : public WindowControl {
public:
    // Over `app` (which must outlive the object) and its main window; `log` gets a line for a
    // viewer that cannot open.
    WebWindowControl(const webview::App& app, webview::WindowId main_window, std::function<void(std::string_view)> log);

    std::optional<std::string> choose_folder() override;
    void destroy_all_windows() override;
    // The viewer windows are not part of the program yet: the request is written to the log.
    void open_viewer(std::size_t idx, bool slideshow) override;

private:
    const webview::App& app_;
    webview::GtkFolderDialog dialog_;
    std::function<void(std::string_view)> log_;
};

} // namespace vistaro
