// The "Cache + Thumbnails" tab's log, controls and Start.

#include "tagmend/app/tagmend_app.hpp"

#include "suite/daemon_thread.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_cleanup.hpp"
#include "tagmend/engine/cache_refresh.hpp"
#include "tagmend/engine/cache_run.hpp"

#include <system_error>

namespace tagmend {

// The log is an optional that is used without a check, so it must hold a value before the first
// line is written.
void TagmendApp::_cache_log_msg(std::string_view text, std::string_view tag)
{
    cache_log->append(text, tag);
}

void TagmendApp::_cache_clear_log()
{
    cache_log->clear();
}

void TagmendApp::_cache_toggle_pause()
{
    toggle_pause(_cache_pause_btn, _cache_status_lbl);
}

void TagmendApp::_cache_quit()
{
    quit_runs();
}

void TagmendApp::_cache_show_controls()
{
    // Quitting leaves the quit flag true, so without this reset the next run would find a stop
    // request waiting for it.
    _pause_event->set();
    _quit_flag->store(false);
    auto& tk = *interp_;
    tk.call({_cache_pause_btn, "configure", "-text", "Pause"});
    tk.call({"pack", _cache_pause_btn, "-side", "left", "-padx", tk::Obj::list({12, 4})});
    tk.call({"pack", _cache_quit_btn, "-side", "left", "-padx", 4});
}

void TagmendApp::_cache_hide_controls()
{
    // Forgetting only unplaces the two buttons; the widgets live on, and _cache_show_controls
    // packs the same ones again.
    interp_->call({"pack", "forget", _cache_pause_btn, _cache_quit_btn});
}

void TagmendApp::_cache_start()
{
    auto& tk = *interp_;
    // 1. A folder that exists.
    const std::string folder = folder_var.str();
    std::error_code error;
    // With an error_code, is_directory returns false for a path it cannot examine instead of
    // throwing out of the Tk command.
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        services_.dialogs->show_warning(".", "No folder", "Please select a valid folder.");
        return;
    }
    // 2. ExifTool, for every action.
    const std::optional<std::string> et_path = locator_->find_exiftool();
    // Both refusals return before the first widget is touched, so the log of an earlier run stays
    // readable.
    if (!et_path) {
        show_exiftool_missing();
        return;
    }
    // 3.-7. The action, a clean tab and the run state.
    const std::string action = _cache_action_var.str();
    _cache_clear_log();
    tk.call({_cache_start_btn, "configure", "-state", "disabled"});
    _cache_show_controls();
    for (const auto& bar : {_cache_meta_progress, _cache_thumb_progress}) {
        tk.call({bar, "configure", "-value", 0, "-maximum", 100});
    }
    for (const auto& label : {_cache_meta_lbl, _cache_thumb_lbl}) {
        tk.call({label, "configure", "-text", ""});
    }
    // 8. The action's worker.
    if (!services_.paths) {
        // The computed paths are kept in services_, so later cache runs reuse them.
        services_.paths = compute_tagmend_paths();
    }
    CacheRun run = machine_cache_run(folder, *et_path, services_.paths->_meta_cache_db,
                                     services_.paths->_thumb_cache_dir);
    // Tk variables are read here, on the Tk thread; the worker gets plain values, and ticking the
    // box later does not affect a run already started.
    run.include_subfolders = subfolder_var.boolean();
    // The tab's pause and quit controls are shared by its actions.
    run.pause = _pause_event;
    run.quit = _quit_flag;
    if (action == "refresh") {
        // The closure owns its run and a share of the view and does not capture this, so the
        // worker never reaches into the window object directly.
        suite::DaemonThread("Cache refresh", [run = std::move(run), view = cache_view_] { cache_refresh(run, *view); });
    } else if (action == "cleanup") {
        suite::DaemonThread("Cache cleanup", [run = std::move(run), view = cache_view_] { cache_cleanup(run, *view); });
    } else {
        // Every action text other than "refresh" and "cleanup" ends up here, the default "build"
        // among them.
        suite::DaemonThread("Cache build", [run = std::move(run), view = cache_view_] { cache_build(run, *view); });
    }
}

} // namespace tagmend
