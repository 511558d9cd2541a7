#pragma once

#include "vistaro/host/window_control.hpp"
#include "vistaro/viewer/viewer_windows.hpp"
#include "webview/app.hpp"
#include "webview/folder_dialog.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace vistaro {

// The host's window needs in their real form: the GTK folder chooser over the main window, the
// end of every window, and the viewer windows.
class WebWindowControl final : public WindowControl {
public:
    // Over `app` (which must outlive the object), its main window and the viewer windows.
    WebWindowControl(const webview::App& app, webview::WindowId main_window, std::shared_ptr<ViewerWindows> viewers);

    std::optional<std::string> choose_folder() override;
    void destroy_all_windows() override;
    void open_viewer(std::size_t idx, bool slideshow) override;
    void close_viewers() override;
    void collect_page_garbage() override;

private:
    const webview::App& app_;
    webview::WindowId main_window_;
    webview::GtkFolderDialog dialog_;
    std::shared_ptr<ViewerWindows> viewers_;
};

} // namespace vistaro
