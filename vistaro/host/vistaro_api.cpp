#include "vistaro/host/vistaro_api.hpp"

#include "platform/error_text.hpp"
#include "platform/event.hpp"
#include "webview/script_literal.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vistaro {

VistaroAPI::VistaroAPI(StartupValues& values, std::shared_ptr<ImageStore> store,
                       std::shared_ptr<ThumbnailValues> thumbnails, const ThumbnailServer& server, HostTiming timing)
    : values_{values},
      store_{std::move(store)},
      thumbnails_{std::move(thumbnails)},
      server_{server},
      timing_{std::move(timing)},
      ortelo_runs_{OrteloRunHost{store_, this, values_.config_file(),
                                 [this](const std::string& script) { evaluate_quietly(script); },
                                 [this](std::function<void()> body) { start_background(std::move(body)); }}}
{
    if (!store_ || !thumbnails_) {
        throw std::invalid_argument{"the host object needs the store and the thumbnail values"};
    }
    add_methods();
    add_info_methods();
    add_marker_methods();
    CorruptCallsParts corrupt_parts;
    corrupt_parts.values = &values_;
    corrupt_parts.store = store_;
    corrupt_parts.desktop = system_desktop();
    corrupt_parts.open_viewer = [this](std::size_t idx) {
        open_viewer(static_cast<long long>(idx));
        return nlohmann::ordered_json(nullptr);
    };
    corrupt_calls_ = std::make_unique<CorruptImageCalls>(std::move(corrupt_parts));
    corrupt_calls_->add_to(methods_);
    launchers_.add_methods(methods_);
}

void VistaroAPI::set_child_tools(const ChildToolSettings& settings)
{
    ortelo_runs_.set_settings(settings);
    launchers_.set_settings(settings);
}

VistaroAPI::~VistaroAPI()
{
    loading_.store(false);
    {
        const std::lock_guard held{generation_lock_};
        load_generation_.fetch_add(1);
    }
    window_.store(nullptr);
    _join_background();
}

void VistaroAPI::add_methods()
{
    methods_.add("get_startup_args", [this](const CallArgs&) {
        const StartupArgs args = get_startup_args();
        nlohmann::ordered_json reply;
        reply["folder"] = args.folder;
        reply["subfolders"] = args.subfolders;
        return reply;
    });
    methods_.add("open_folder", [this](const CallArgs& args) {
        return open_folder(args.text(0, "path"), args.flag(1, "subfolders", false));
    });
}

void VistaroAPI::set_startup_args(StartupArgs args)
{
    const std::lock_guard held{startup_lock_};
    startup_ = std::move(args);
}

void VistaroAPI::set_window(std::shared_ptr<PageWindow> window) noexcept
{
    window_.store(std::move(window));
}

StartupArgs VistaroAPI::get_startup_args() const
{
    StartupArgs args;
    {
        const std::lock_guard held{startup_lock_};
        args = startup_;
    }
    if (args.folder.empty()) {
        take_handoff(values_.data_dir(), args);
    }
    return args;
}

nlohmann::ordered_json VistaroAPI::open_folder(const std::string& path, bool subfolders)
{
    const std::lock_guard serialised{open_lock_};
    loading_.store(false);
    if (load_ended_) {
        load_ended_->wait_for(timing_.stop_wait);
    }
    std::uint64_t generation = 0;
    {
        const std::lock_guard held{generation_lock_};
        generation = load_generation_.fetch_add(1) + 1;
    }
    std::size_t count = 0;
    try {
        if (path.empty()) {
            throw std::runtime_error{"No folder was given."};
        }
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            throw std::runtime_error{"Cannot open the folder \"" + path + "\": " +
                                     (error ? error.message() : std::string{"it is not a folder"})};
        }
        // The cached records are taken behind the reply, each checked against its photo first,
        // so the first screen waits for the listing only, whatever the size of the folder.
        count = store_->list_folder(path, subfolders);
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::runtime_error{"Cannot open the folder \"" + path + "\": " + error.code().message()};
    } catch (const std::runtime_error&) {
        throw;
    } catch (...) {
        throw std::runtime_error{"Cannot open the folder \"" + path + "\": " + platform::current_error_text()};
    }
    nlohmann::ordered_json reply;
    reply["count"] = count;
    reply["port"] = server_.port();
    reply["base"] = server_.base_address(generation);
    if (count == 0) {
        return reply;
    }
    // Queued before the new load starts and, because the generation was raised under the same
    // lock that every push tests it under, after any push of the folder before.
    evaluate_for_generation("S.thumbCache.clear(); S.thumbPending.clear(); S.thumbFailed.clear();", generation);
    std::shared_ptr<ImageList> list = store_->current();
    auto ended = std::make_shared<platform::Event>();
    load_ended_ = ended;
    loading_.store(true);
    start_background([this, generation, list = std::move(list), ended] {
        _background_load(generation, list);
        ended->set();
    });
    return reply;
}

std::uint64_t VistaroAPI::folder_generation() const noexcept
{
    return load_generation_.load();
}

bool VistaroAPI::is_current(std::uint64_t generation) const noexcept
{
    return load_generation_.load() == generation;
}

void VistaroAPI::_worker_start(std::string_view activity)
{
    workers_.start(std::string{activity});
    _push_worker_status();
}

void VistaroAPI::_worker_end()
{
    workers_.end();
    _push_worker_status();
}

void VistaroAPI::_worker_update_activity(const std::string& activity)
{
    workers_.update_activity(activity);
}

void VistaroAPI::_push_worker_status() noexcept
{
    try {
        if (!window_.load()) {
            return;
        }
        const std::lock_guard ordered{status_lock_};
        const WorkerStatus status = workers_.snapshot();
        evaluate_quietly(webview::script_call("setWorkerStatus", {status.count, status.summary}));
    } catch (...) {
        // A status the page misses is replaced by the next one.
    }
}

void VistaroAPI::_set_activity(const std::string& text) noexcept
{
    try {
        evaluate_quietly(webview::script_call("setActivity", {text}));
    } catch (...) {
        // The status bar keeps its text.
    }
}

std::future<std::optional<std::string>> VistaroAPI::_push_to_js(const nlohmann::ordered_json& list, int percentage,
                                                                std::uint64_t generation) noexcept
{
    try {
        // The records go as call arguments the page parses once: no script per batch for the page
        // to compile, and none for its script engine to keep.
        const std::lock_guard held{generation_lock_};
        if (!is_current(generation)) {
            return {};
        }
        if (const std::shared_ptr<PageWindow> window = window_.load()) {
            return window->call("onMetadataBatch", {list, percentage});
        }
    } catch (...) {
        // The page misses these records until the folder is loaded again.
    }
    return {};
}

void VistaroAPI::evaluate_quietly(const std::string& script) noexcept
{
    try {
        if (const std::shared_ptr<PageWindow> window = window_.load()) {
            (void)window->evaluate(script);
        }
    } catch (...) {
        // A page that is loading or gone misses the call.
    }
}

void VistaroAPI::evaluate_for_generation(const std::string& script, std::uint64_t generation) noexcept
{
    try {
        const std::lock_guard held{generation_lock_};
        if (is_current(generation)) {
            evaluate_quietly(script);
        }
    } catch (...) {
        // As evaluate_quietly.
    }
}

void VistaroAPI::pause(std::chrono::milliseconds duration) const
{
    if (timing_.sleep) {
        timing_.sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

void VistaroAPI::start_background(std::function<void()> body)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard held{threads_lock_};
    // Threads that have ended are joined at once, so the list holds only live ones.
    std::erase_if(threads_, [](Background& background) {
        if (!background.done->load()) {
            return false;
        }
        background.thread.join();
        return true;
    });
    std::thread thread{[this, body = std::move(body), done] {
        try {
            body();
        } catch (...) {
            values_._vlog("background work ended: " + platform::current_error_text());
        }
        done->store(true);
    }};
    threads_.push_back({std::move(thread), std::move(done)});
}

void VistaroAPI::_join_background()
{
    for (;;) {
        std::vector<Background> started;
        {
            const std::lock_guard held{threads_lock_};
            started.swap(threads_);
        }
        if (started.empty()) {
            return;
        }
        for (auto& background : started) {
            background.thread.join();
        }
    }
}

// Calls of the loopback server's JSON API whose host side is built elsewhere answer as a host
// without that part does.

bool VistaroAPI::set_rating(long long idx, long long rating)
{
    if (idx < 0 || static_cast<unsigned long long>(idx) >= store_->_total() || rating < 0 || rating > 5) {
        return false;
    }
    const std::uint64_t generation = folder_generation();
    std::string why;
    if (!store_->write_rating(static_cast<std::size_t>(idx), static_cast<int>(rating), &why)) {
        // The page puts the stars back and shows why.
        throw std::runtime_error{"Rating not saved: " + why};
    }
    // The record now holds what the photo holds, maybe more than the page showed: its card follows.
    try {
        push_painted(*store_->current(), {static_cast<std::size_t>(idx)}, generation);
    } catch (const std::exception& error) {
        values_._vlog(std::string{"set_rating: "} + error.what());
    }
    return true;
}

ServerHost::Json VistaroAPI::start_ai_analysis(long long idx)
{
    return ortelo_runs_.start_ai_analysis(idx);
}

ServerHost::Json VistaroAPI::poll_ai_result(long long idx)
{
    return ortelo_runs_.poll_ai_result(idx);
}

ServerHost::Json VistaroAPI::run_geocode(long long idx)
{
    return ortelo_runs_.run_geocode(idx);
}

void VistaroAPI::close_viewer_windows()
{
    if (const std::shared_ptr<WindowControl> control = control_.load())
        control->close_viewers();
}

OpenFolder VistaroAPI::current_folder()
{
    const std::lock_guard serialised{open_lock_};
    return OpenFolder{store_->current(), load_generation_.load()};
}

} // namespace vistaro
