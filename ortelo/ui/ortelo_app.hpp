#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/pipeline/ai_handover.hpp"
#include "ortelo/pipeline/image_scan.hpp"
#include "ortelo/pipeline/run_callbacks.hpp"
#include "ortelo/pipeline/run_options.hpp"
#include "ortelo/ui/declined_countries.hpp"
#include "ortelo/ui/image_count.hpp"
#include "platform/event.hpp"
#include "suite/daemon_thread.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/photo_image.hpp"
#include "tk/variable.hpp"

namespace ortelo::ui {

class OrteloApp;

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
    // The secondary windows and launchers; each menu entry (and "Show Photos") is disabled while
    // its hook is empty.
    std::function<void()> show_custom_locations{};  // File > Custom Locations...
    std::function<void(const std::string& folder_field, bool subfolders)> launch_vistaro{};  // "Show Photos"
    std::function<void(const std::string& tool)> launch_tool{};  // Tools > Vistaro ("vistaro"), Tagmend ("sync")
    std::function<void()> open_manual{};      // Help > User Manual
    std::function<void(const std::string& exiftool_version)> show_about{};  // Help > About... (version asked first)
    std::function<void()> show_explain{};     // Help > Explain...
    std::function<void()> show_statistics{};  // Help > Statistics...
    std::function<void()> open_donate{};      // Help > Donate
    // Runs one batch run on the calling worker thread; empty: process_images over the pool above.
    std::function<void(const RunOptions&, const RunCallbacks&, const RunControl&)> process_images{};
    // Lists one folder for the image count; empty: list_directory.
    DirectoryLister lister{};
    // Builds the AI window of a run's AI phase; empty while the program has none (the run then
    // logs "AI window: no root" and ends its AI phase).
    AiWindowFactory ai_window_factory{};
    // Makes the blocking offer to download a country's offline POI data that a run of the window
    // `app` makes (RunCallbacks::auto_download); empty: runs make no offer.
    std::function<AutoDownloadCallback(OrteloApp& app)> auto_download_offer{};
};

// Ortelo's main window in the root window "." of `interp`: menus, the folder and option cards,
// the action buttons, progress, log and filmstrip area, and the service status bar. Everything runs
// on the Tk thread; workers reach the window only through posted closures that do nothing once
// the window is gone.
class OrteloApp {
public:
    // Builds the whole window into "." (title, size, theme, settings load, menus, body, ExifTool
    // check) and sets the start-up timers; a first start writes the default settings at once and
    // opens the Settings dialog (when the program has one) 300 ms into the loop. A settings file
    // that cannot be read is moved aside first, and a box (then a log line) says where it is kept
    // and that the defaults are in use, before Settings opens.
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

    // ---- run control ----
    // Start Processing: checks the folder and ExifTool (a failed check shows its box and changes
    // nothing), empties the log, takes fresh stop and pause events, shows Pause and Quit, and
    // starts the run on a worker with the options read once.
    void _start();
    // Pause: sets or clears the run's pause event, decided by the event, and relabels the button.
    void _toggle_pause();
    // Quit Processing: sets the run's stop event, clears its pause, hides Pause and Quit.
    void _quit_processing();
    // Posts the cool-down display for `seconds_remaining` (0: the wait is over); any thread.
    void _on_cooldown(int seconds_remaining);
    // The run's POI chooser: called on a worker thread (never the Tk thread), posts the dialog
    // step and waits until it has ended; returns the dialog's answer, or nothing when it closed
    // without one, failed (one run-log ERROR line) or never ran because the window had gone.
    [[nodiscard]] std::optional<std::string> _show_poi_chooser(const PoiChooserRequest& request);

    // ---- run feedback (each posts one step; any thread) ----
    // Posts the progress bar value and "Processing {current} / {total}".
    void _update_progress(int current, int total);
    // Posts the display switch: "gps_read" shows the filmstrip, "processing" the log.
    void _on_phase(const std::string& phase);
    // Posts the end of the run: the log back, Start back, pause cleared, "Done" and the summary.
    void _on_done(const RunStats& stats);
    // Posts the addition of one thumbnail (upright, within 300 x 300) to the filmstrip.
    void _on_thumbnail(const std::string& filepath, const vips::VImage& thumb_image, bool has_gps);

    // ---- filmstrip (Tk thread) ----
    // Replaces the log card by the emptied filmstrip at offset 0.
    void _show_filmstrip();
    // Stops the scroll animation, brings the log card back and deletes the strip's images at once.
    void _hide_filmstrip();
    // One scroll animation frame; sets the next one while the offset is a pixel or more away.
    void _filmstrip_animate();

    // ---- folder choice and image count (Tk thread) ----
    // Browse: asks for a folder; a chosen one fills folder_var and starts its count.
    void _browse();
    // Starts counting the images of `folder` on a background thread; the count is 0 meanwhile.
    void _count_images(const std::string& folder);
    // Shows "{count} images found" or "No images found" on the status line.
    void _update_image_count(std::int64_t count);
    // Called when the AI box was clicked: from 1000 counted images on, asks about cost and time
    // and clears the box on No.
    void _on_ai_toggle();
    // Returns the newest Browse's image count (0 before the first and while one runs).
    [[nodiscard]] std::int64_t image_count() const noexcept { return _image_count->value(); }

    // Called when the POI check box was clicked: clearing it clears Quick POI; relabels the box.
    void _on_poi_sweep_toggle();
    // Called when "Quick POI only" was clicked: ticking it ticks the POI box; relabels the box.
    void _on_quick_poi_toggle();

    // "Show Photos": hands the folder field and "Include subfolders" to the photo browser's launcher.
    void _launch_vistaro();
    // Starts the Tools program of `tool` ("vistaro", "sync").
    void _launch_tool(const std::string& tool);

    // Returns the ExifTool version text, or "unknown".
    [[nodiscard]] std::string _get_exiftool_version() const;
    // Returns the mark that ends when this window goes, for posts to it from other threads.
    [[nodiscard]] const tk::Liveness& liveness() const noexcept { return alive_; }

    // ---- state shared with a run ----
    std::shared_ptr<platform::Event> cancel_flag = std::make_shared<platform::Event>();  // set: stop the run
    std::shared_ptr<platform::Event> pause_flag = std::make_shared<platform::Event>();   // set: paused
    std::optional<suite::DaemonThread> worker_thread;      // the current or last run's worker
    // countries whose download offer was declined; shared with the runs' offers
    std::shared_ptr<DeclinedCountries> _autodownload_declined = std::make_shared<DeclinedCountries>();
    std::shared_ptr<ImageCount> _image_count = std::make_shared<ImageCount>();  // shared with count threads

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
    std::deque<tk::PhotoImage> _filmstrip_photos;           // the strip's images, oldest first (owned)
    std::deque<std::pair<std::string, std::string>> _filmstrip_items;  // frame and image item ids, oldest first
    double _filmstrip_x = 0;                                // current scroll position
    double _filmstrip_target_x = 0;                         // scroll position being animated to
    std::optional<tk::Interp::TimerId> _filmstrip_anim_id;  // pending animation timer

    // The status dots in status-bar order: service key (endpoint URL or "nominatim") and dot path.
    std::vector<std::pair<std::string, std::string>> _api_indicators;

private:
    // Builds the menu bar with its three cascades.
    void _build_menu();
    // Adds the command entry `label` to `menu`, calling `hook` when set and disabled when not.
    void add_hook_entry(const char* menu, const char* label, const std::function<void()>& hook);
    // Builds every widget of the body and the status bar, then paints the dots once.
    void _build_ui();
    // Builds the status bar's items: one per Overpass endpoint, then Nominatim.
    void build_status_items();
    // Looks for ExifTool and fills exiftool_var; shows a box when none is found.
    void _init_exiftool();
    // Log lines waiting for the Tk thread, oldest first; shared with the threads that add them.
    struct PendingLog {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> lines;  // (level, message)
    };
    // Returns a sink that queues one line and posts the append step; safe from any thread and
    // after the window has gone (it holds no pointer into the window that it follows there).
    [[nodiscard]] std::function<void(const std::string& level, const std::string& message)> log_sink();
    // The append step: adds every queued line at the end of the log, each with its level's tag,
    // in call order, and shows the end once. Lines therefore keep their call order across
    // threads; a burst of lines costs one state change and one scroll.
    void _append();
    // Posts closures to the Tk thread that run only while the window exists; copies go to
    // workers, which thus hold no pointer into the window.
    struct WindowPost {
        tk::Poster poster;
        tk::Liveness alive;
        // Queues `fn`; returns false when the window or the interpreter is gone.
        bool operator()(std::function<void()> fn) const
        {
            return alive.alive() && poster.post(alive, std::move(fn));
        }
    };
    // Returns the window's poster with its liveness.
    [[nodiscard]] WindowPost window_post() const { return {poster_, alive_}; }
    // The dialog step of the POI chooser on the Tk thread: builds the dialog over the window,
    // waits for it and returns its answer; a failure is logged and answers nothing.
    [[nodiscard]] std::optional<std::string> run_poi_chooser(const PoiChooserRequest& request);
    // Posts the dialog step for `request` through `post` and blocks until it has ended or was
    // dropped unrun; returns its answer. Called on a worker thread.
    static std::optional<std::string> ask_poi_chooser(const WindowPost& post, OrteloApp* self,
                                                      const PoiChooserRequest& request);
    // Returns the callbacks of one run: every one posts its step to this window.
    [[nodiscard]] RunCallbacks run_callbacks();
    // The progress step: the bar's value and the status line.
    void show_progress(int current, int total);
    // The display switch step of a phase.
    void switch_display(const std::string& phase);
    // Adds one thumbnail to the right end of the strip and scrolls towards it; a Tk error ends
    // it silently with what was done kept.
    void add_thumbnail(const vips::VImage& thumb_image, bool has_gps);
    // Deletes the thumbnails that lie more than a screen width left of the strip's right end.
    void drop_hidden_thumbnails(int total_width);
    // Deletes every thumbnail image and canvas item of the strip.
    void clear_filmstrip();
    // Shows the cool-down countdown (n > 0) or its end on the Pause button and status line.
    void show_cooldown(int seconds_remaining);
    // The end-of-run step.
    void finish_run(const RunStats& stats);
    // Sets the Pause button's caption, colour and state.
    void set_pause_button(const char* caption, std::string_view background, const char* state);

    // Runs `fn` after `delay` on the Tk thread while the window exists.
    void after(std::chrono::milliseconds delay, std::function<void()> fn);
    // Returns the pool whose states the dots show.
    [[nodiscard]] OverpassPool& pool() const;

    tk::Interp* interp_;           // the interpreter of "."
    OrteloAppServices services_;   // dialogs, pool and hooks
    tk::Liveness alive_;           // ends with this window
    tk::Poster poster_;            // posts to the Tk thread
    bool first_start_ = false;     // load_settings found nothing stored
    std::shared_ptr<PendingLog> pending_log_ = std::make_shared<PendingLog>();  // lines not yet shown
    int filmstrip_next_x_ = 4;     // left edge of the strip's next thumbnail (running total)
    std::deque<int> filmstrip_right_edges_;  // right edge of each thumbnail on the strip, oldest first
};

} // namespace ortelo::ui
