#pragma once

#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/startup_values.hpp"
#include "webview/app.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vistaro {

// The width of the preview a viewer page shows before its full image has arrived, in pixels.
inline constexpr int VIEWER_PREVIEW_WIDTH = 800;
// Thumbnail rungs up to this width are made again by a viewer's refresh even when they had no file.
inline constexpr int VIEWER_REFRESH_RUNGS_UP_TO = 600;
// The name of the server's route that serves the viewer page's script modules.
inline constexpr std::string_view VIEWER_ROUTE = "viewer";

// The bookkeeping of one opened viewer (`ViewerAPI`). Safe from any thread: its fields are
// written by the opening, the window's event and the refresh threads.
class ViewerAPI {
public:
    // Makes the record of a viewer of image `idx` opened by `parent`, without a window yet.
    ViewerAPI(std::weak_ptr<VistaroAPI> parent, std::size_t idx) : parent_{std::move(parent)}, idx_{idx} {}

    // Returns the image index the viewer was opened for.
    [[nodiscard]] std::size_t idx() const noexcept { return idx_; }
    // Returns the viewer's window, 0 before it exists and after it has closed.
    [[nodiscard]] webview::WindowId window() const noexcept { return window_.load(); }
    // Sets the viewer's window (0: none).
    void set_window(webview::WindowId window) noexcept { window_.store(window); }
    // Returns the image's record as the refresh re-read it, or nothing before.
    [[nodiscard]] std::optional<nlohmann::ordered_json> refreshed_data() const;
    // Keeps the image's re-read record (`_refreshed_data`).
    void set_refreshed_data(nlohmann::ordered_json info);

private:
    std::weak_ptr<VistaroAPI> parent_;             // the host that opened the viewer
    const std::size_t idx_;
    std::atomic<webview::WindowId> window_{0};
    mutable std::mutex lock_;                      // guards refreshed_data_
    std::optional<nlohmann::ordered_json> refreshed_data_;
};

// What the viewer windows work with.
struct ViewerWindowParts {
    std::weak_ptr<VistaroAPI> api;                 // custom POIs, the open folder, workers, main page pushes
    std::shared_ptr<ImageStore> store;             // metadata re-reads
    std::shared_ptr<ThumbnailValues> thumbnails;   // previews and refreshed thumbnail files
    std::shared_ptr<const ThumbnailServer> server; // the addresses of pages, images and actions
    StartupValues* values = nullptr;               // trace lines and the data folder; must outlive the threads
    webview::App* app = nullptr;             // the windows; must outlive the threads
    // Adjusts a viewer window's options on the GTK thread before it opens (tests keep it from
    // taking the focus); empty: as made.
    std::function<webview::WindowOptions(webview::WindowOptions)> style;
};

// The full-screen viewer windows: each opening builds the image's page (with its 800-pixel
// preview, made past the decode limit) on its own daemon thread, has the window made on the GTK
// thread and waits for its id, traces its closing, and then re-reads the image and makes its
// thumbnails again on a refresh thread, pushing the fresh record to the main page. A failed build
// leaves its error in "viewer_error.log" in the data folder. The page reads the image's folder
// generation in its addresses, so a viewer outliving its folder gets errors, never another
// photo. Safe from any thread.
class ViewerWindows {
public:
    // Makes the viewer windows over `parts`. Throws std::invalid_argument when a part is missing.
    explicit ViewerWindows(ViewerWindowParts parts);
    ViewerWindows(const ViewerWindows&) = delete;
    ViewerWindows& operator=(const ViewerWindows&) = delete;
    // Silences the window events of viewers still open (their trace lines are no longer written).
    ~ViewerWindows();

    // Starts the opening of a viewer of image `idx` of the open folder on a new daemon thread and
    // returns at once; `slideshow` starts the page's slideshow. A photo that has a viewer open (or
    // opening) gets no second one: the open viewer is raised instead.
    void open(std::size_t idx, bool slideshow);

    // Returns the records of the viewers opened so far, oldest first.
    [[nodiscard]] std::vector<std::shared_ptr<const ViewerAPI>> viewers() const;

    // Returns how many opening and refresh threads are still running.
    [[nodiscard]] int threads_running() const noexcept;

    struct State;  // shared by the object, its threads and its windows' event handlers

private:
    std::shared_ptr<State> state_;
};

} // namespace vistaro
