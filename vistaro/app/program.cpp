#include "vistaro/app/program.hpp"

#include "platform/error_text.hpp"
#include "platform/scratch_folder.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/command_options.hpp"
#include "suite/daemon_thread.hpp"
#include "suite/data_folder.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/process_end.hpp"
#include "vistaro/app/web_page_window.hpp"
#include "vistaro/app/web_window_control.hpp"
#include "vistaro/page/page_files.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "webview/script_literal.hpp"

#include <chrono>
#include <ostream>
#include <string_view>

namespace vistaro {

namespace {

// The main window's size and least size.
constexpr int WINDOW_WIDTH = 1400;
constexpr int WINDOW_HEIGHT = 900;
constexpr int WINDOW_MIN_WIDTH = 800;
constexpr int WINDOW_MIN_HEIGHT = 600;

// How long the end waits for the corrupt-image writer.
constexpr std::chrono::seconds CORRUPT_QUEUE_WAIT{2};

// How long the end waits for the requests the server is still answering.
constexpr std::chrono::seconds REQUEST_WAIT{2};

// Shows `text` in a box over the main page, once the page has run what was queued before it.
// Never throws; a page that cannot be told is passed over.
void show_notice(PageWindow& window, const std::string& text) noexcept
{
    try {
        // From a timer, so the box does not hold up the scripts queued after this one.
        (void)window.evaluate("setTimeout(() => " + webview::script_call("window.alert", {text}) + ", 0); undefined;");
    } catch (...) {
        // The window is gone: nobody is left to tell.
    }
}

} // namespace

webview::HostBridge host_bridge(const std::shared_ptr<VistaroAPI>& api)
{
    webview::HostBridge bridge;
    bridge.methods = api->methods().names();
    bridge.call = [api](const std::string& method, const nlohmann::ordered_json& args) {
        MethodAnswer answer = api->methods().call(method, args);
        return webview::BridgeAnswer{std::move(answer.value), std::move(answer.error)};
    };
    return bridge;
}

VistaroProgram::VistaroProgram(webview::App& app, const CommandLine& line, const std::filesystem::path& data_dir,
                               const WindowStyle& style, const suite::ExiftoolSearchPlaces& places)
{
    program_dir_ = places.program_dir;
    values_ = std::make_unique<StartupValues>(data_dir, places);
    StartupValues* const values = values_.get();
    auto flag_corrupt = [values](std::string path) { values->_flag_corrupt(std::move(path)); };
    thumbnails_ = std::make_shared<ThumbnailValues>(data_dir, flag_corrupt);
    if (!thumbnails_->_thumb_cache_dir())
        throw StartupFailure{"Vistaro cannot make its thumbnail folder: neither \"" + (data_dir / "thumbcache").string() +
                             "\" nor \"" + (std::filesystem::temp_directory_path() / "ortelo_thumbcache").string() +
                             "\" can be created."};
    // A cache that cannot be used costs speed, never the start: the window says what happened.
    OpenedCache opened =
        open_cache_for_start(data_dir, [values](const std::filesystem::path& kept, const std::string& notice) {
            values->_vlog(notice);
            (void)values->data_file_notices().tell_once(kept, notice);
        });
    cache_ = std::move(opened.cache);
    if (!opened.notice.empty()) {
        values_->_vlog(opened.notice);
    }
    store_ = std::make_shared<ImageStore>(*values_, cache_.get());
    server_ = std::make_shared<ThumbnailServer>(ServerParts{store_, thumbnails_, cache_, flag_corrupt,
                                                            [values](std::string_view text) { values->_vlog(text); }});
    try {
        server_->start();
    } catch (...) {
        throw StartupFailure{"Vistaro cannot start its local server on 127.0.0.1: " + platform::current_error_text()};
    }
    api_ = std::make_shared<VistaroAPI>(*values_, store_, thumbnails_, *server_);
    api_->set_startup_args(StartupArgs{line.folder, line.subfolders});
    // The page asks for the folder of the command line once its window is up: listing it now,
    // while the window and its page start, takes the listing off the way to the first screen.
    if (!line.folder.empty()) {
        store_->list_ahead(line.folder, line.subfolders);
    }
    server_->set_api(api_);

    webview::WindowOptions options;
    options.title = "Vistaro";
    options.html = std::string{html_template()};
    options.base_uri = server_->token_address() + "/page/";
    options.width = WINDOW_WIDTH;
    options.height = WINDOW_HEIGHT;
    options.min_width = WINDOW_MIN_WIDTH;
    options.min_height = WINDOW_MIN_HEIGHT;
    options.bridge = host_bridge(api_);
    if (style)
        options = style(std::move(options));
    try {
        main_window_ = app.open(std::move(options));
    } catch (...) {
        throw StartupFailure{"Vistaro cannot open its window: " + platform::current_error_text()};
    }
    page_window_ = std::make_shared<WebPageWindow>(app, main_window_);
    api_->set_window(page_window_);
    if (!opened.notice.empty()) {
        show_notice(*page_window_, opened.notice); // over the main page, now that it is open
    }
    const std::weak_ptr<PageWindow> page = page_window_;
    values_->corrupt_image_db().set_notice_sink([values, page](const std::string& notice) {
        values->_vlog(notice);
        if (const auto window = page.lock()) {
            show_notice(*window, notice);
        }
    });
    // A data file that stops taking writes later is told in the same box, once a file. Called
    // also from the registry's writer thread, so it holds nothing but the page.
    values_->data_file_notices().set_sink([page](const std::string& notice) {
        if (const auto window = page.lock()) {
            show_notice(*window, notice);
        }
    });
    ViewerWindowParts viewer_parts;
    viewer_parts.api = api_;
    viewer_parts.store = store_;
    viewer_parts.thumbnails = thumbnails_;
    viewer_parts.server = server_;
    viewer_parts.values = values_.get();
    viewer_parts.app = &app;
    if (style) {
        viewer_parts.style = style;
    }
    viewers_ = std::make_shared<ViewerWindows>(std::move(viewer_parts));
    api_->set_window_control(std::make_shared<WebWindowControl>(app, main_window_, viewers_));
}

VistaroProgram::~VistaroProgram()
{
    if (api_) {
        api_->set_window(nullptr);
        api_->set_window_control(nullptr);
        viewers_.reset();
        api_->_join_background();
    }
    page_window_.reset();
    if (server_) {
        server_->set_api(nullptr);
        server_->shutdown();
    }
}

void VistaroProgram::start_deferred_init()
{
    StartupValues* const values = values_.get();
    const std::weak_ptr<PageWindow> page = page_window_;
    suite::DaemonThread{"ExifTool search", [values, page, program_dir = program_dir_] {
        values->exiftool().init_exiftool();
        // The search gives the bare command only when no ExifTool was found anywhere.
        if (values->exiftool().exiftool_path().value_or("exiftool") != "exiftool")
            return;
        values->_vlog("ExifTool not found");
        if (const auto window = page.lock())
            show_notice(*window, exiftool_missing_text(program_dir));
    }};
}

void VistaroProgram::end() noexcept
{
    // The loop no longer runs, so a request waiting for the page would wait for ever: the end
    // gives the requests a bounded time, and what still runs after it ends with the process.
    (void)server_->shutdown(REQUEST_WAIT);
    values_->corrupt_registry().wait_until_idle(CORRUPT_QUEUE_WAIT);
    if (cache_)
        cache_->close();
}

int run_vistaro(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    CommandLine line;
    suite::OptionsCheck check;
    try {
        line = parse_command_line(args);
        check.verdict = line.help ? suite::OptionsVerdict::help : suite::OptionsVerdict::run;
    } catch (const UsageError& error) {
        check = {suite::OptionsVerdict::usage_error, error.what()};
    }
    if (const auto status = suite::answer_options(check, {"vistaro", usage_text(), help_text()}, out, err)) {
        return *status;
    }
    // ExifTool's argument files of runs that were killed.
    platform::clear_scratch_folder();
    std::unique_ptr<webview::App> app;
    try {
        app = std::make_unique<webview::App>();
        app->set_program_name("Vistaro");
    } catch (const webview::NoDisplayError& error) {
        err << "Vistaro needs a graphical display and cannot open one (" << error.what()
            << "). Set DISPLAY to a running X display.\n";
        return 1;
    }
    std::unique_ptr<VistaroProgram> program;
    try {
        program = std::make_unique<VistaroProgram>(*app, line, suite::data_folder());
    } catch (const StartupFailure& error) {
        err << error.what() << '\n';
        return 1;
    } catch (...) {
        err << "Vistaro cannot start: " << platform::current_error_text() << '\n';
        return 1;
    }
    program->start_deferred_init();
    app->run();
    program->end();
    // Daemon threads may still use the program's parts: nothing is destroyed, the process ends.
    (void)program.release();
    (void)app.release();
    suite::end_process(0);
}

} // namespace vistaro
