#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/ui/daemon_thread.hpp"
#include "platform/event.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/variable.hpp"

namespace ortelo::ui {

// What the main window works with besides its Tk interpreter; tests replace the parts.
struct OrteloAppServices {
    // The message boxes and file dialogs (tk::TkDialogs in the program).
    tk::Dialogs* dialogs = nullptr;
    // The Overpass endpoint pool whose states the status bar shows; null: the process-wide pool.
    OverpassPool* pool = nullptr;
    // Returns the Nominatim state; empty: the reverse geocoder's process-wide state.
    std::function<std::optional<bool>()> nominatim_state{};
    // Looks for ExifTool (remembering and storing what it finds); returns whether it found one;
    // empty: init_exiftool.
    std::function<bool()> find_exiftool{};
    // Opens the Settings dialog; empty while the program has none (the menu entry is then disabled).
    std::function<void()> show_settings{};
};

// Ortelo's main window in the root window "." of `interp`: menus, the folder and option cards,
// the action buttons, progress, log and filmstrip area, and the service status bar. Everything runs
// on the Tk thread; workers reach the window only through posted closures that do nothing once
// the window is gone.
class OrteloApp {
public:
    // Builds the whole window into "." (title, size, theme, settings load, menus, body, ExifTool
    // check) and sets the start-up timers; a first start writes the default settings at once.
    // Does not run the event loop.
    OrteloApp(tk::Interp& interp, OrteloAppServices services);
    // Ends the window's liveness mark, so pending posts and timers of the window do nothing, and
    // destroys the window's widgets when they are still there.
    ~OrteloApp();

    OrteloApp(const OrteloApp&) = delete;
    OrteloApp& operator=(const OrteloApp&) = delete;

    // Returns the interpreter the window lives in.
    [[nodiscard]] tk::Interp& interp() noexcept { return *interp_; }
    // Returns whether load_settings found no stored settings (the first start).
    [[nodiscard]] bool first_start() const noexcept { return first_start_; }

    // Repaints every status dot from the current service states.
    void _update_api_status();
    // Repaints the dots and sets the next repaint in 2000 ms while the run's worker lives.
    void _schedule_api_status_refresh();
    // Starts the Overpass endpoint probe on a background thread and returns at once.
    void _check_endpoints_async();
    // Asks whether to open Settings when offline POI data is older than 365 days; any failure
    // ends it silently.
    void _check_expired_geonames();
    // Opens the Settings dialog when the program has one.
    void _show_settings();

    // Posts one line with the level's colour ("success", "error", "warn", "skip", "info") to the
    // end of the on-screen log; callable from any thread, never appends on the calling turn.
    void _log(const std::string& level, const std::string& message);

    // Called when the POI check box was clicked: clearing it clears Quick POI; relabels the box.
    void _on_poi_sweep_toggle();
    // Called when "Quick POI only" was clicked: ticking it ticks the POI box; relabels the box.
    void _on_quick_poi_toggle();

    // Returns the ExifTool version text, or "unknown".
    [[nodiscard]] std::string _get_exiftool_version() const;

    // ---- state shared with a run ----
    std::shared_ptr<platform::Event> cancel_flag = std::make_shared<platform::Event>();  // set: stop the run
    std::shared_ptr<platform::Event> pause_flag = std::make_shared<platform::Event>();   // set: paused
    std::optional<DaemonThread> worker_thread;      // the current or last run's worker
    std::set<std::string> _autodownload_declined;   // countries whose download offer was declined

    // ---- run options and display variables ----
    tk::Variable folder_var;
    tk::Variable exiftool_var;
    tk::Variable subfolder_var;
    tk::Variable overwrite_var;
    tk::Variable tag_location_var;
    tk::Variable poi_sweep_var;
    tk::Variable quick_poi_var;
    tk::Variable ai_analyze_var;
    tk::Variable continue_on_fail_var;
    tk::Variable progress_var;
    tk::Variable status_var;

    // ---- widget paths ----
    static constexpr const char* MENU_BAR = ".menubar";
    static constexpr const char* FILE_MENU = ".menubar.file";
    static constexpr const char* TOOLS_MENU = ".menubar.tools";
    static constexpr const char* HELP_MENU = ".menubar.help";
    std::string _statusbar = ".statusbar";
    std::string folder_entry = ".main.folder.row.entry";
    std::string browse_btn = ".main.folder.row.browse";
    std::string subfolder_check = ".main.folder.grid.subfolders";
    std::string overwrite_check = ".main.folder.grid.overwrite";
    std::string tag_location_check = ".main.process.location";
    std::string _poi_label = ".main.process.poi";
    std::string ai_check = ".main.process.ai";
    std::string quick_poi_check = ".main.options.grid.quick";
    std::string continue_check = ".main.options.grid.continue";
    std::string _action_bar = ".main.actions";
    std::string start_btn = ".main.actions.start";
    std::string browse_photos_btn = ".main.actions.photos";
    std::string pause_btn = ".main.actions.pause";
    std::string quit_btn = ".main.actions.quit";
    std::string progress_bar = ".main.progress.bar";
    std::string status_label = ".main.progress.status";
    std::string _display_container = ".main.display";
    std::string _log_card = ".main.display.log";
    std::string log_text = ".main.display.log.text";
    std::string _filmstrip_card = ".main.display.film";
    std::string _filmstrip_canvas = ".main.display.film.canvas";

    // ---- filmstrip state ----
    std::vector<std::string> _filmstrip_photos;
    std::vector<std::string> _filmstrip_items;
    double _filmstrip_x = 0;
    double _filmstrip_target_x = 0;
    std::optional<tk::Interp::TimerId> _filmstrip_anim_id;

    // The status dots in status-bar order: service key (endpoint URL or "nominatim") and dot path.
    std::vector<std::pair<std::string, std::string>> _api_indicators;

private:
    // Builds the menu bar with its three cascades.
    void _build_menu();
    // Builds every widget of the body and the status bar, then paints the dots once.
    void _build_ui();
    // Builds the status bar's items: one per Overpass endpoint, then Nominatim.
    void build_status_items();
    // Looks for ExifTool and fills exiftool_var; shows a box when none is found.
    void _init_exiftool();
    // Adds one line to the end of the log with the level's tag and shows it.
    void _append(const std::string& level, const std::string& message);
    // Runs `fn` after `delay` on the Tk thread while the window exists.
    void after(std::chrono::milliseconds delay, std::function<void()> fn);
    // Returns the pool whose states the dots show.
    [[nodiscard]] OverpassPool& pool() const;

    tk::Interp* interp_;
    OrteloAppServices services_;
    tk::Liveness alive_;
    tk::Poster poster_;
    bool first_start_ = false;
};

} // namespace ortelo::ui
