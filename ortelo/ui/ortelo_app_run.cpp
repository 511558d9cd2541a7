// Run control of the main window (Start, Pause, Quit, the cool-down countdown) and the run's
// feedback: log lines, progress, the display switch and the end-of-run summary.

#include "ortelo/ui/ortelo_app.hpp"

#include <filesystem>
#include <system_error>

#include "ortelo/core/et_runner.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/pipeline/process_images.hpp"
#include "ortelo/ui/run_texts.hpp"
#include "platform/text.hpp"
#include "suite/exiftool/exiftool_search.hpp"

namespace ortelo::ui {
namespace {

// Colour of the Pause button while a run is not paused by it.
constexpr std::string_view PAUSE_BLUE = "#3a7bd5";

// Returns whether `folder` names an existing folder.
bool is_folder(const std::string& folder)
{
    std::error_code error;
    return !folder.empty() && std::filesystem::is_directory(folder, error);
}

} // namespace

void OrteloApp::set_pause_button(const char* caption, std::string_view background, const char* state)
{
    interp_->call({pause_btn, "configure", "-text", caption, "-background", tk::Obj(background), "-state", state});
}

RunCallbacks OrteloApp::run_callbacks()
{
    // Every callback holds the poster and the liveness by value: a worker that outlives the
    // window posts steps that never run. The window pointer is used only inside those steps.
    const WindowPost post = window_post();
    OrteloApp* self = this;
    RunCallbacks callbacks;
    callbacks.log = log_sink();
    callbacks.progress = [post, self](int current, int total) {
        post([self, current, total] { self->show_progress(current, total); });
    };
    callbacks.done = [post, self](const RunStats& stats) { post([self, stats] { self->finish_run(stats); }); };
    callbacks.cooldown = [post, self](int seconds) { post([self, seconds] { self->show_cooldown(seconds); }); };
    callbacks.thumbnail = [post, self](const std::string&, const vips::VImage& thumb, bool has_gps) {
        post([self, thumb, has_gps] { self->add_thumbnail(thumb, has_gps); });
    };
    callbacks.phase = [post, self](const std::string& phase) {
        post([self, phase] { self->switch_display(phase); });
    };
    callbacks.poi_chooser = [post, self](const PoiChooserRequest& request) {
        return ask_poi_chooser(post, self, request);
    };
    // The offline-data offer of this window, when the program has one; an empty offer is never made.
    if (services_.auto_download_offer) {
        callbacks.auto_download = services_.auto_download_offer(*this);
    }
    GuiScheduler gui;
    gui.post = [post](std::function<void()> fn) { return post(std::move(fn)); };
    gui.after = [interp = interp_, alive = alive_](std::chrono::milliseconds delay, std::function<void()> fn) {
        interp->after(delay, alive, std::move(fn));
    };
    callbacks.ai_window = make_ai_window_launcher(std::move(gui), services_.ai_window_factory);
    return callbacks;
}

void OrteloApp::_start()
{
    // 1. Folder check.
    const std::string folder = platform::trimmed(folder_var.str());
    if (!is_folder(folder)) {
        services_.dialogs->show_error(".", "Error", "Please select a valid folder.");
        return;
    }
    // A run with every job box off would read the whole folder and change nothing.
    if (!tag_location_var.boolean() && !poi_sweep_var.boolean() && !ai_analyze_var.boolean()) {
        services_.dialogs->show_info(".", "Nothing to do",
                                     "Nothing to do: tick at least one of \"Tag country, city and subregion\", "
                                     "\"Tag Point of Interest\" or \"Use AI for keywords and description\".");
        return;
    }
    // 2. ExifTool check, on this thread: every Start tests the path again.
    const std::string path = platform::trimmed(exiftool_var.str());
    if (!path.empty()) {
        if (!set_exiftool_path(path)) {
            services_.dialogs->show_error(".", "Invalid exiftool", "The exiftool path is not valid:\n" + path);
            return;
        }
    } else {
        const bool found = services_.find_exiftool ? services_.find_exiftool() : init_exiftool();
        if (!found) {
            services_.dialogs->show_error(".", "exiftool required",
                                          suite::with_exiftool_install_hint("Use the Browse button to locate exiftool."));
            return;
        }
        exiftool_var.set(tk::Obj(_get_exiftool()));
    }

    // 3. Display reset, with fresh events: a quit run keeps its own set stop event.
    auto& tk = *interp_;
    tk.call({log_text, "configure", "-state", "normal"});
    tk.call({log_text, "delete", "1.0", "end"});
    tk.call({log_text, "configure", "-state", "disabled"});
    progress_var.set(tk::Obj(0.0));
    const RunControl control = RunControl::fresh();
    cancel_flag = control.cancel_flag;
    pause_flag = control.pause_flag;

    // 4. Buttons: Pause and Quit take Start's place, left of "Show Photos", which stays where it was.
    tk.call({"pack", "forget", start_btn});
    tk.call({pause_btn, "configure", "-text", "Pause", "-background", tk::Obj(PAUSE_BLUE)});
    tk.call({"pack", pause_btn, "-before", browse_photos_btn, "-side", "left", "-padx",
             tk::Obj::list({tk::Obj(0), tk::Obj(8)})});
    tk.call({"pack", quit_btn, "-before", browse_photos_btn, "-side", "left"});

    // 5. The worker, with every option read once here.
    RunOptions options;
    options.folder = folder;
    options.include_subfolders = subfolder_var.boolean();
    options.cache_db_path = geocache_db_path();
    options.overwrite = overwrite_var.boolean();
    options.poi_sweep = poi_sweep_var.boolean();
    options.continue_on_fail = continue_on_fail_var.boolean();
    options.ai_analyze = ai_analyze_var.boolean();
    options.tag_location = tag_location_var.boolean();
    options.quick_poi = quick_poi_var.boolean();
    auto run = services_.process_images;
    if (!run) {
        RunEnvironment environment;
        environment.overpass_pool = services_.pool;
        run = [environment](const RunOptions& o, const RunCallbacks& c, const RunControl& r) {
            process_images(o, c, r, environment);
        };
    }
    worker_thread.emplace("Batch run", [run = std::move(run), options = std::move(options),
                                        callbacks = run_callbacks(), control] { run(options, callbacks, control); });

    // 6. Status dots now and every 2 s while the worker lives.
    _schedule_api_status_refresh();
}

void OrteloApp::_toggle_pause()
{
    if (pause_flag->is_set()) {
        pause_flag->clear();
        set_pause_button("Pause", PAUSE_BLUE, "normal");
        status_var.set(tk::Obj("Resumed..."));
    } else {
        pause_flag->set();
        set_pause_button("Resume", C_ACCENT, "normal");
        status_var.set(tk::Obj("Paused"));
    }
}

void OrteloApp::_quit_processing()
{
    cancel_flag->set();
    pause_flag->clear();
    interp_->call({"pack", "forget", pause_btn});
    interp_->call({"pack", "forget", quit_btn});
    status_var.set(tk::Obj("Stopping..."));
}

void OrteloApp::_on_cooldown(int seconds_remaining)
{
    window_post()([this, seconds_remaining] { show_cooldown(seconds_remaining); });
}

void OrteloApp::show_cooldown(int seconds_remaining)
{
    if (seconds_remaining > 0) {
        interp_->call({pause_btn, "configure", "-text", "Paused (" + std::to_string(seconds_remaining) + "s)",
                       "-background", tk::Obj(C_WARN), "-state", "disabled"});
        status_var.set(tk::Obj(cooldown_status_text(seconds_remaining)));
    } else if (pause_flag->is_set()) {
        // A pause made before or during the wait outlives it.
        set_pause_button("Resume", C_ACCENT, "normal");
        status_var.set(tk::Obj("Paused"));
    } else {
        set_pause_button("Pause", PAUSE_BLUE, "normal");
        status_var.set(tk::Obj("Resumed..."));
    }
    _update_api_status();
}

void OrteloApp::_update_progress(int current, int total)
{
    window_post()([this, current, total] { show_progress(current, total); });
}

void OrteloApp::show_progress(int current, int total)
{
    progress_var.set(tk::Obj(progress_percent(current, total)));
    status_var.set(tk::Obj(progress_text(current, total)));
}

void OrteloApp::_on_phase(const std::string& phase)
{
    window_post()([this, phase] { switch_display(phase); });
}

void OrteloApp::switch_display(const std::string& phase)
{
    if (phase == "gps_read") {
        _show_filmstrip();
    } else if (phase == "processing") {
        _hide_filmstrip();
    }
}

void OrteloApp::_on_done(const RunStats& stats)
{
    window_post()([this, stats] { finish_run(stats); });
}

void OrteloApp::finish_run(const RunStats& stats)
{
    _hide_filmstrip();
    auto& tk = *interp_;
    tk.call({"pack", "forget", pause_btn});
    tk.call({"pack", "forget", quit_btn});
    // Start goes back to its place, left of "Show Photos".
    tk.call({"pack", start_btn, "-before", browse_photos_btn, "-side", "left"});
    pause_flag->clear();
    status_var.set(tk::Obj(run_end_status(stats)));
    for (const auto& [level, text] : run_summary_lines(stats)) {
        _log(level, text);
    }
    _update_api_status();
}

} // namespace ortelo::ui
