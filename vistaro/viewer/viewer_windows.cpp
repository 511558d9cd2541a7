#include "vistaro/viewer/viewer_windows.hpp"

#include "platform/base64.hpp"
#include "platform/error_text.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "suite/daemon_thread.hpp"
#include "vistaro/host/image_info.hpp"
#include "vistaro/host/js_meta.hpp"
#include "vistaro/viewer/viewer_meta.hpp"
#include "vistaro/viewer/viewer_page.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

namespace vistaro {

namespace {

// How many characters of the path the opening's trace shows.
constexpr std::size_t TRACED_PATH_CHARACTERS = 80;

// The file in the data folder that keeps the error of the last viewer that could not be built.
constexpr const char* VIEWER_ERROR_LOG = "viewer_error.log";

} // namespace

std::optional<nlohmann::ordered_json> ViewerAPI::refreshed_data() const
{
    const std::lock_guard held{lock_};
    return refreshed_data_;
}

void ViewerAPI::set_refreshed_data(nlohmann::ordered_json info)
{
    const std::lock_guard held{lock_};
    refreshed_data_ = std::move(info);
}

struct ViewerWindows::State : std::enable_shared_from_this<ViewerWindows::State> {
    explicit State(ViewerWindowParts parts_in) : parts{std::move(parts_in)} {}

    // Writes a trace line to the debug log while the viewer windows exist.
    void trace(std::string_view line) const noexcept
    {
        if (!ended.load())
            parts.values->_vlog(line);
    }

    // Runs `body` on a new daemon thread counted in `running`.
    void start_thread(std::string_view name, std::function<void()> body)
    {
        running.fetch_add(1);
        try {
            suite::DaemonThread{name, [self = shared_from_this(), body = std::move(body)] {
                struct CountOut {
                    std::atomic<int>& running;
                    ~CountOut() { running.fetch_sub(1); }
                } count_out{self->running};
                body();
            }};
        } catch (...) {
            running.fetch_sub(1);
            throw;
        }
    }

    // Drops the place of `record` as the viewer of the photo at `path` (none when `path` is empty).
    void forget(const std::string& path, const std::shared_ptr<ViewerAPI>& record)
    {
        if (path.empty())
            return;
        const std::lock_guard held{lock};
        if (const auto found = by_path.find(path); found != by_path.end() && found->second == record)
            by_path.erase(found);
    }

    // Brings the viewer window `window` to the front with the keyboard focus; 0 (still opening) does nothing.
    void raise(webview::WindowId window) const
    {
        if (window == 0)
            return;
        parts.app->post(window, [](GtkWindow* gtk, WebKitWebView* view) {
            gtk_window_present(gtk);
            gtk_widget_grab_focus(GTK_WIDGET(view));
        });
    }

    void do_open(std::size_t idx, bool slideshow);
    webview::WindowId create_window(webview::WindowOptions options) const;
    void refresh_image_for_viewer(const OpenFolder& folder, const std::shared_ptr<ViewerAPI>& record);

    const ViewerWindowParts parts;
    std::atomic<bool> ended{false};
    std::atomic<int> running{0};
    mutable std::mutex lock;  // guards viewers
    std::vector<std::shared_ptr<ViewerAPI>> viewers;
    std::map<std::string, std::shared_ptr<ViewerAPI>> by_path;  // the viewer opening or open for each photo; guarded by lock
};

// _do_open: the page of image `idx` is built, then its window is made.
void ViewerWindows::State::do_open(std::size_t idx, bool slideshow)
{
    const std::shared_ptr<VistaroAPI> api = parts.api.lock();
    if (!api)
        return;
    OpenFolder folder;
    std::string name;
    std::string path;  // the photo's path while this opening holds its place in by_path
    std::string page;
    std::shared_ptr<ViewerAPI> record;
    try {
        trace("_do_open: starting, fetching custom POIs");
        nlohmann::ordered_json pois = api->get_custom_pois();
        if (!pois.is_array())
            pois = nlohmann::ordered_json::array();
        trace("_do_open: got " + std::to_string(pois.size()) + " custom POIs");

        folder = api->current_folder();
        const std::optional<ImageRecord> image = folder.list->record(idx);
        if (!image)
            throw std::out_of_range{"image index " + std::to_string(idx) + " is not in the open folder of " +
                                    std::to_string(folder.list->size()) + " images"};
        name = image->name;
        trace("_do_open: image=" + image->name + ", path=" + platform::first_characters(image->path, TRACED_PATH_CHARACTERS));
        // One viewer per photo: a second opening (a double click) raises the first.
        std::shared_ptr<ViewerAPI> existing;
        {
            const std::lock_guard held{lock};
            const auto found = by_path.find(image->path);
            if (found != by_path.end()) {
                existing = found->second;
            } else {
                record = std::make_shared<ViewerAPI>(parts.api, idx);
                by_path.emplace(image->path, record);
                path = image->path;
            }
        }
        if (existing) {
            trace("_do_open: a viewer of this photo is open, raising it");
            raise(existing->window());
            return;
        }

        const ViewerMeta meta = make_viewer_meta(idx, *image);
        const std::string thumb_base = parts.server->base_address(folder.generation);

        ViewerPageOptions options;
        options.custom_pois = std::move(pois);
        options.slideshow = slideshow;
        try {
            const auto preview = parts.thumbnails->_generate_thumbnail(image->path, VIEWER_PREVIEW_WIDTH, std::nullopt, true);
            if (preview && !preview->jpeg.empty()) {
                options.thumb_data_uri = "data:image/jpeg;base64," + platform::encode_base64(preview->jpeg);
                trace("_do_open: embedded thumbnail (" + std::to_string(preview->jpeg.size()) + " bytes)");
            }
        } catch (...) {
            trace("_do_open: thumbnail embed failed: " + platform::current_error_text());
        }

        page = _build_viewer_html(meta, thumb_base, options);
    } catch (...) {
        forget(path, record);
        try {
            platform::write_file_atomically(parts.values->data_dir() / VIEWER_ERROR_LOG,
                                            platform::current_error_detail() + "\n");
        } catch (...) {
            // The failure stays untold; no window opens.
        }
        return;
    }

    try {
        const std::string title = viewer_title(name);
        trace("_do_open: creating viewer window, title=" + title);
        webview::WindowOptions options;
        options.title = title;
        options.html = std::move(page);
        options.base_uri = parts.server->token_address() + "/" + std::string{VIEWER_ROUTE} + "/";
        options.fullscreen = true;
        // _on_closed, for the closing and again for the closed event (GTK thread).
        auto on_closed = [weak = weak_from_this(), record, path] {
            if (const auto self = weak.lock()) {
                self->trace("_on_closed event fired, setting api.window = None");
                self->forget(path, record);
            }
            record->set_window(0);
        };
        options.on_closed = on_closed;
        options.on_closing = [on_closed] {
            on_closed();
            return true;
        };
        const webview::WindowId window = create_window(std::move(options));
        trace("_do_open: window created, id=" + std::to_string(window));
        record->set_window(window);
        {
            const std::lock_guard held{lock};
            viewers.push_back(record);
        }
        start_thread("Viewer refresh", [self = shared_from_this(), folder, record] {
            self->refresh_image_for_viewer(folder, record);
        });
    } catch (...) {
        forget(path, record);
        std::cerr << "open_viewer create_window error: " << platform::current_error_detail() << std::endl;
        std::cout << "open_viewer create_window error: " << platform::current_error_text() << std::endl;
    }
}

// Has the window made on the GTK thread (its options passed through the style there), given the
// keyboard focus when it takes it, and waits for its id. Throws what the making threw, or std::runtime_error when the windows are gone.
webview::WindowId ViewerWindows::State::create_window(webview::WindowOptions options) const
{
    auto made = std::make_shared<std::promise<webview::WindowId>>();
    std::future<webview::WindowId> id = made->get_future();
    webview::App* app = parts.app;
    auto shared_options = std::make_shared<webview::WindowOptions>(std::move(options));
    app->post(
        0,
        [app, style = parts.style, made, shared_options](GtkWindow*, WebKitWebView*) {
            try {
                if (style)
                    *shared_options = style(std::move(*shared_options));
                const bool focus = shared_options->takes_focus;
                const webview::WindowId window = app->open(std::move(*shared_options));
                if (focus) {
                    gtk_window_present(app->gtk_window(window));
                    gtk_widget_grab_focus(GTK_WIDGET(app->web_view(window)));
                }
                made->set_value(window);
            } catch (...) {
                made->set_exception(std::current_exception());
            }
        },
        [made] { made->set_exception(std::make_exception_ptr(std::runtime_error{"the windows are closed"})); });
    return id.get();
}

// _refresh_image_for_viewer: the image is read again from its file, its thumbnails are made
// again and its fresh record goes to the main page.
void ViewerWindows::State::refresh_image_for_viewer(const OpenFolder& folder, const std::shared_ptr<ViewerAPI>& record)
{
    const std::shared_ptr<VistaroAPI> api = parts.api.lock();
    if (!api)
        return;
    const std::size_t idx = record->idx();
    trace("_refresh_image_for_viewer: starting, idx=" + std::to_string(idx));
    api->_worker_start("Viewer refresh");
    try {
        trace("_refresh_image_for_viewer: calling read_metadata_batch");
        parts.store->read_metadata_batch(*folder.list, idx, 1);
        trace("_refresh_image_for_viewer: read_metadata_batch done");
        if (const std::optional<ImageRecord> image = folder.list->record(idx)) {
            nlohmann::ordered_json info = make_image_info(idx, *image);
            parts.thumbnails->refresh_thumbnail_files(image->path, VIEWER_REFRESH_RUNGS_UP_TO);
            record->set_refreshed_data(std::move(info));
            trace("_refresh_image_for_viewer: stored refreshed data for JS polling");
            api->_push_to_js(nlohmann::ordered_json::array({_img_to_js(idx, *image)}), -1, folder.generation);
        }
    } catch (...) {
        // The refresh ends quietly; its worker is counted out.
    }
    api->_worker_end();
}

ViewerWindows::ViewerWindows(ViewerWindowParts parts) : state_{std::make_shared<State>(std::move(parts))}
{
    const ViewerWindowParts& p = state_->parts;
    if (!p.store || !p.thumbnails || !p.server || p.values == nullptr || p.app == nullptr)
        throw std::invalid_argument{"the viewer windows need the store, the thumbnails, the server, the values and the app"};
}

ViewerWindows::~ViewerWindows()
{
    state_->ended.store(true);
}

void ViewerWindows::open(std::size_t idx, bool slideshow)
{
    state_->start_thread("Viewer opening", [self = state_, idx, slideshow] { self->do_open(idx, slideshow); });
}

std::vector<std::shared_ptr<const ViewerAPI>> ViewerWindows::viewers() const
{
    const std::lock_guard held{state_->lock};
    return {state_->viewers.begin(), state_->viewers.end()};
}

int ViewerWindows::threads_running() const noexcept
{
    return state_->running.load();
}

} // namespace vistaro
