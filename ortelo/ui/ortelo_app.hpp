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
    // check) and sets the start-up timers; a first start writes the default settings at once and
    // opens the Settings dialog (when the program has one) 300 ms into the loop.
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
    // Asks whether to open Settings when offline POI data is older than 365 days; asks nothing
    // when the program has no Settings dialog; any failure ends it silently.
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
    tk::Variable folder_var;            // the folder to process (text, empty at first)
    tk::Variable exiftool_var;          // the ExifTool path found or set (text)
    tk::Variable subfolder_var;         // "Include subfolders" (on)
    tk::Variable overwrite_var;         // "Overwrite existing fields" (off)
    tk::Variable tag_location_var;      // "Tag country, city and subregion" (on)
    tk::Variable poi_sweep_var;         // POI tagging (off)
    tk::Variable quick_poi_var;         // "Quick POI only" (off)
    tk::Variable ai_analyze_var;        // the AI option (off)
    tk::Variable continue_on_fail_var;  // "Continue on API fail" (on)
    tk::Variable progress_var;          // the progress bar's value, 0 to 100
    tk::Variable status_var;            // the status line under the progress bar ("Ready")

    // ---- widget paths ----
    static constexpr const char* MENU_BAR = ".menubar";          // the menu bar
    static constexpr const char* FILE_MENU = ".menubar.file";    // File menu
    static constexpr const char* TOOLS_MENU = ".menubar.tools";  // Tools menu
    static constexpr const char* HELP_MENU = ".menubar.help";    // Help menu
    std::string _statusbar = ".statusbar";                         // service status bar
    std::string folder_entry = ".main.folder.row.entry";           // entry on folder_var
    std::string browse_btn = ".main.folder.row.browse";            // "Browse"
    std::string subfolder_check = ".main.folder.grid.subfolders";  // "Include subfolders"
    std::string overwrite_check = ".main.folder.grid.overwrite";   // "Overwrite existing fields"
    std::string tag_location_check = ".main.process.location";     // "Tag country, city and subregion"
    std::string _poi_label = ".main.process.poi";                  // the POI check box, labelled by POI mode
    std::string ai_check = ".main.process.ai";                     // the AI check box
    std::string quick_poi_check = ".main.options.grid.quick";      // "Quick POI only"
    std::string continue_check = ".main.options.grid.continue";    // "Continue on API fail"
    std::string _action_bar = ".main.actions";                     // frame of the action buttons
    std::string start_btn = ".main.actions.start";                 // "Start Processing"
    std::string browse_photos_btn = ".main.actions.photos";        // "Show Photos"
    std::string pause_btn = ".main.actions.pause";                 // "Pause", packed during a run
    std::string quit_btn = ".main.actions.quit";                   // "Quit Processing", packed during a run
    std::string progress_bar = ".main.progress.bar";               // progress bar on progress_var
    std::string status_label = ".main.progress.status";            // label on status_var
    std::string _display_container = ".main.display";              // holds the log card or the filmstrip
    std::string _log_card = ".main.display.log";                   // card around the log
    std::string log_text = ".main.display.log.text";               // the read-only log
    std::string _filmstrip_card = ".main.display.film";            // dark filmstrip card, hidden at first
    std::string _filmstrip_canvas = ".main.display.film.canvas";   // the filmstrip canvas

    // ---- filmstrip state ----
    std::vector<std::string> _filmstrip_photos;             // photos shown in the filmstrip
    std::vector<std::string> _filmstrip_items;              // canvas items of the filmstrip
    double _filmstrip_x = 0;                                // current scroll position
    double _filmstrip_target_x = 0;                         // scroll position being animated to
    std::optional<tk::Interp::TimerId> _filmstrip_anim_id;  // pending animation timer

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

    tk::Interp* interp_;           // the interpreter of "."
    OrteloAppServices services_;   // dialogs, pool and hooks
    tk::Liveness alive_;           // ends with this window
    tk::Poster poster_;            // posts to the Tk thread
    bool first_start_ = false;     // load_settings found nothing stored
};

} // namespace ortelo::ui
