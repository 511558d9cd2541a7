#pragma once

#include "suite/exiftool/exiftool_search.hpp"
#include "vistaro/app/command_line.hpp"
#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/viewer/viewer_windows.hpp"
#include "webview/app.hpp"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace suite {
class MetadataCache;
}

namespace vistaro {

// Start-up cannot go on; the message tells the user why (exit status 1).
class StartupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The photo browser's long-lived parts, built in order: the start-up values over the data folder
// (debug log emptied to its header, ExifTool access and lock, the corrupt-image writer), the
// thumbnail values (folder, decode limit, memory cache), the metadata cache, the image store, the
// loopback server (listening before the window exists, so every folder reply carries a working
// base), the host object and the main window with the page, loaded from the server's origin.
class VistaroProgram {
public:
    // Adjusts the main window's options before it opens (tests keep it from taking the focus).
    using WindowStyle = std::function<webview::WindowOptions(webview::WindowOptions)>;

    // Builds everything and opens the main window in `app` (on its GTK thread), its options passed
    // through `style` when given. A metadata cache that is damaged is set aside and made anew, one
    // that cannot be used is done without; either way a box over the main page says so. Throws
    // StartupFailure with a message for the user when the thumbnail folder, the server or the
    // window cannot be made.
    // `places` is where the deferred search looks for ExifTool.
    VistaroProgram(webview::App& app, const CommandLine& line, const std::filesystem::path& data_dir,
                   const WindowStyle& style = {},
                   const suite::ExiftoolSearchPlaces& places = suite::current_search_places());
    VistaroProgram(const VistaroProgram&) = delete;
    VistaroProgram& operator=(const VistaroProgram&) = delete;
    // Ends the host's background work and the server, waiting for the requests it is answering
    // (tests; the program itself ends with _exit).
    ~VistaroProgram();

    // Starts the deferred search for ExifTool on a daemon thread; when none is found the main page
    // tells the user (exiftool_missing_text) in a box.
    void start_deferred_init();

    // The orderly end after the loop: stops the server, waiting up to 2 s for the requests it is
    // answering, waits up to 2 s for the corrupt-image queue, closes the cache (later calls fail
    // cleanly).
    void end() noexcept;

    // Returns the main window's id.
    [[nodiscard]] webview::WindowId main_window() const noexcept { return main_window_; }
    // Returns the host object.
    [[nodiscard]] VistaroAPI& api() noexcept { return *api_; }
    // Returns the start-up values.
    [[nodiscard]] StartupValues& values() noexcept { return *values_; }
    // Returns the loopback server.
    [[nodiscard]] ThumbnailServer& server() noexcept { return *server_; }
    // Returns the viewer windows.
    [[nodiscard]] ViewerWindows& viewers() noexcept { return *viewers_; }

private:
    std::unique_ptr<StartupValues> values_;
    std::shared_ptr<ThumbnailValues> thumbnails_;
    std::shared_ptr<suite::MetadataCache> cache_;  // none: the cache could not be used this time
    std::shared_ptr<ImageStore> store_;
    std::shared_ptr<ThumbnailServer> server_;
    std::shared_ptr<VistaroAPI> api_;
    std::shared_ptr<ViewerWindows> viewers_;
    std::filesystem::path program_dir_;        // where the ExifTool search looks first
    std::shared_ptr<PageWindow> page_window_;  // the main page, as the host and the deferred search reach it
    webview::WindowId main_window_ = 0;
};

// Returns the host bridge of the main window over the host's method table.
[[nodiscard]] webview::HostBridge host_bridge(const std::shared_ptr<VistaroAPI>& api);

// Runs Vistaro with the arguments after the program name: usage on `err` and status 2 for an
// argument it does not take, help on `out` and 0 for --help, a message and 1 when there is no
// display or start-up fails; otherwise the window loop, the orderly end and then the end of the
// process with status 0 (it does not return then).
int run_vistaro(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace vistaro
