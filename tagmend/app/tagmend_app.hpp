#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "tagmend/app/conflict_dialog.hpp"
#include "tagmend/app/tab_log.hpp"
#include "tagmend/app/window_cache_tab.hpp"
#include "tagmend/engine/exiftool_locator.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/variable.hpp"

namespace tagmend {

// Starts a program for the user, detached, without arguments; throws std::exception with the
// system's text when it cannot be started.
using ProgramStarter = std::function<void(const std::filesystem::path& program)>;

// What the window works with besides its Tk interpreter; tests replace the parts.
struct TagmendAppServices {
    // The message boxes and the folder dialog (tk::TkDialogs in the program); required.
    tk::Dialogs* dialogs = nullptr;
    // The ExifTool search that the check and the runs share; null: the window's own, searching
    // this process's places with `program_dir`.
    ExiftoolLocator* locator = nullptr;
    // The program folder (SCRIPT_DIR), searched first by the launcher; empty: the folder of the
    // running executable.
    std::filesystem::path program_dir{};
    // The PATH the launcher searches after the program folder; nothing: this process's PATH.
    std::optional<std::string> path_env{};
    // Starts a found program; empty: the platform's detached start.
    ProgramStarter start_program{};
    // Where the runs' ExifTool warnings go; empty: standard error (stderr_log).
    suite::ExiftoolLog warnings{};
    // The data files of the cache tab; nothing: compute_tagmend_paths() at the first cache run.
    std::optional<TagmendPaths> paths{};
};

// Tagmend's window in the root window "." of `interp`: the Tools menu, the header, the folder card
// and the notebook with the IPTC <-> XMP, Face Tags and Cache + Thumbnails tabs, and the run state
// that all tabs share. Everything runs on the Tk thread; workers reach the window only through
// posted closures that do nothing once the window is gone.
class TagmendApp {
public:
    // Builds the whole window into "." (title, size, theme, menu, body, ExifTool check) and sets up
    // the run state. Does not run the event loop. Throws std::invalid_argument without dialogs,
    // tk::TclError when Tk refuses a widget.
    TagmendApp(tk::Interp& interp, TagmendAppServices services);
    // Ends the window's liveness mark, so pending posts do nothing, and destroys the window's
    // widgets when they are still there.
    ~TagmendApp();

    TagmendApp(const TagmendApp&) = delete;
    TagmendApp& operator=(const TagmendApp&) = delete;

    // Runs the event loop until the window is closed.
    void run();

    // Returns the interpreter the window lives in.
    [[nodiscard]] tk::Interp& interp() noexcept { return *interp_; }
    // Returns the ExifTool search the check used and the runs pass on.
    [[nodiscard]] ExiftoolLocator& exiftool_locator() noexcept { return *locator_; }
    // Returns where the runs send their ExifTool warnings.
    [[nodiscard]] const suite::ExiftoolLog& warnings() const noexcept { return warnings_; }
    // Returns the program folder (SCRIPT_DIR) that the launcher searches first.
    [[nodiscard]] const std::filesystem::path& program_dir() const noexcept { return services_.program_dir; }

    // Starts the program of the tool key ("ortelo" or "vistaro") without arguments: the first of
    // its names found in the program folder, then in the PATH folders; shows "Not found" when
    // there is none. Other keys do nothing.
    void _launch_tool(std::string_view tool);

    // Called by the Browse button: asks for a folder; a chosen one fills folder_var and starts
    // its image count on a daemon thread. Cancel changes nothing.
    void _browse();
    // Looks for ExifTool once; when there is none, writes the warning into the three status
    // lines in C_ERROR.
    void _check_exiftool();

    // Command of "Sync IPTC <-> XMP": checks the folder and ExifTool, takes the folder, master side
    // and subfolder choice, resets the tab and starts the run on a daemon thread. Refused with
    // "Sync running" while another photo-writing run works.
    void _sync();
    // Command of "Sync Face Tags": checks like _sync, takes the folder, write choices and
    // subfolder choice, empties _face_auto_resolve, resets the tab and starts the face run.
    void _face_sync();
    // Shows the modal conflict dialog for one face of `filepath` and returns the user's choice once
    // the dialog is gone; Tk thread only. Posted closures keep running while it waits.
    ConflictChoice _show_conflict_dialog(const std::string& filepath, const FaceConflict& conflict);

    // Appends one line to the IPTC <-> XMP log with `tag` ("" for none); Tk thread only.
    void _log_msg(std::string_view text, std::string_view tag = {});
    // Empties the IPTC <-> XMP log; Tk thread only.
    void _clear_log();
    // Appends one line to the Face Tags log with `tag` ("" for none); Tk thread only.
    void _face_log_msg(std::string_view text, std::string_view tag = {});
    // Empties the Face Tags log; Tk thread only.
    void _face_clear_log();

    // Sets the run state to running (event set, quit flag false) and shows the Pause/Quit pair
    // of `tab` ("face", anything else: the IPTC <-> XMP tab) with the pause button reading "Pause".
    void _show_sync_controls(std::string_view tab);
    // Removes the Pause/Quit pair of `tab` from the layout; nothing else changes.
    void _hide_sync_controls(std::string_view tab);
    // Commands of the tabs' Pause/Resume buttons: pause every working run (the button reads
    // "Resume", the tab's status gains " (paused)") or resume them.
    void _iptc_toggle_pause();
    void _face_toggle_pause();
    // Commands of the tabs' Quit buttons: set the quit flag, then the pause event, so every working
    // run stops, a paused one included.
    void _iptc_quit();
    void _face_quit();

    // Appends one line to the Cache + Thumbnails log with `tag` ("" for none); Tk thread only.
    void _cache_log_msg(std::string_view text, std::string_view tag = {});
    // Empties the Cache + Thumbnails log; Tk thread only.
    void _cache_clear_log();
    // Command of the cache tab's Pause/Resume button.
    // When called: on the Tk thread, by a click. Result: none. Side effects: a running state is
    // paused (event cleared, button "Resume", " (paused)" after the status), a paused one resumed.
    void _cache_toggle_pause();
    // Command of the cache tab's Quit button.
    // When called: on the Tk thread, by a click. Result: none. Side effects: the quit flag set,
    // then the pause event, so every working run stops; widgets unchanged.
    void _cache_quit();
    // Sets the run state to running and shows the cache tab's Pause ("Pause") and Quit buttons.
    void _cache_show_controls();
    // Removes the cache tab's Pause and Quit buttons from the layout.
    void _cache_hide_controls();
    // Command of the cache tab's Start button.
    // When called: on the Tk thread, by a click. Result: none. Side effects: without a folder or
    // ExifTool a dialog and nothing else; otherwise clears the log, disables Start, shows the
    // controls, puts both bars at 0 of 100 with empty counts and starts the chosen action on a
    // daemon thread with the folder and subfolder choice of this moment.
    void _cache_start();

    // ---- state shared with the runs (one pair for all tabs) ----
    std::shared_ptr<platform::Event> _pause_event = std::make_shared<platform::Event>();      // set: running
    std::shared_ptr<std::atomic<bool>> _quit_flag = std::make_shared<std::atomic<bool>>(false); // true: stop
    // Sorted candidate names -> chosen name; emptied at each face run's start, then used by its worker only.
    std::shared_ptr<std::map<std::vector<std::string>, std::string>> _face_auto_resolve =
        std::make_shared<std::map<std::vector<std::string>, std::string>>();

    // ---- variables ----
    tk::Variable folder_var;          // the folder to work on (text, empty at first)
    tk::Variable subfolder_var;       // "Process subfolders" (on)
    tk::Variable master_var;          // the master side: "iptc" (default) or "xmp"
    tk::Variable _face_write_mp;      // "Microsoft MP tags" (on)
    tk::Variable _face_write_acdsee;  // "ACDSee regions" (on)
    tk::Variable _face_write_iptc;    // "IPTC PersonInImage (names only, no coordinates)" (off)
    tk::Variable _face_write_dc;      // "Add names to dc:Subject keywords (write-only, never read back)" (off)
    tk::Variable _cache_action_var;   // the cache action: "build" (default), "refresh" or "cleanup"

    // ---- logs ----
    std::optional<TabLog> iptc_log;   // writes _log; workers post to it
    std::optional<TabLog> face_log;   // writes _face_log; workers post to it
    std::optional<TabLog> cache_log;  // writes _cache_log; workers post to it

    // ---- widget paths ----
    static constexpr const char* MENU_BAR = ".menubar";          // the menu bar
    static constexpr const char* TOOLS_MENU = ".menubar.tools";  // Tools menu
    std::string _header = ".header";                              // title and subtitle
    std::string _folder_card = ".folder";                         // the folder card
    std::string _folder_entry = ".folder.row.entry";              // entry on folder_var
    std::string _browse_btn = ".folder.row.browse";               // "Browse"
    std::string _count_lbl = ".folder.count";                     // the image count, empty at first
    std::string _subfolder_check = ".folder.subfolders";          // "Process subfolders"
    std::string _notebook = ".tabs";                              // the three tabs
    std::string _iptc_page = ".tabs.iptc";                        // " IPTC ↔ XMP "
    std::string _master_iptc_radio = ".tabs.iptc.options.row.iptc";  // "IPTC as master"
    std::string _master_xmp_radio = ".tabs.iptc.options.row.xmp";    // "XMP as master"
    std::string _iptc_actions = ".tabs.iptc.actions";             // row of the Sync, Pause and Quit buttons
    std::string _sync_btn = ".tabs.iptc.actions.sync";            // "Sync IPTC ↔ XMP"
    std::string _iptc_pause_btn = ".tabs.iptc.actions.pause";     // "Pause"/"Resume", placed during a run
    std::string _iptc_quit_btn = ".tabs.iptc.actions.quit";       // "Quit", placed during a run
    std::string _iptc_progress = ".tabs.iptc.progress";           // determinate progress bar
    std::string _iptc_status_lbl = ".tabs.iptc.status";           // one-line status
    std::string _log = ".tabs.iptc.logframe.text";                // the read-only log
    std::string _face_page = ".tabs.face";                        // " Face Tags "
    std::string _face_actions = ".tabs.face.actions";             // row of the Sync, Pause and Quit buttons
    std::string _face_sync_btn = ".tabs.face.actions.sync";       // "Sync Face Tags"
    std::string _face_pause_btn = ".tabs.face.actions.pause";     // "Pause"/"Resume", placed during a run
    std::string _face_quit_btn = ".tabs.face.actions.quit";       // "Quit", placed during a run
    std::string _face_progress = ".tabs.face.progress";           // progress bar
    std::string _face_status_lbl = ".tabs.face.status";           // one-line status
    std::string _face_log = ".tabs.face.logframe.text";           // the read-only log
    std::string _cache_page = ".tabs.cache";                      // " Cache + Thumbnails "
    std::string _cache_status_lbl = ".tabs.cache.status";         // one-line status of the cache tab
    std::string _cache_actions = ".tabs.cache.buttons";           // row of the Start, Pause and Quit buttons
    std::string _cache_start_btn = ".tabs.cache.buttons.start";   // "Start"
    std::string _cache_pause_btn = ".tabs.cache.buttons.pause";   // "Pause"/"Resume", placed during a run
    std::string _cache_quit_btn = ".tabs.cache.buttons.quit";     // "Quit", placed during a run
    std::string _cache_meta_progress = ".tabs.cache.progress.meta";    // "Metadata:" bar
    std::string _cache_thumb_progress = ".tabs.cache.progress.thumb";  // "Thumbnails:" bar
    std::string _cache_meta_lbl = ".tabs.cache.progress.metacount";    // count beside the first bar
    std::string _cache_thumb_lbl = ".tabs.cache.progress.thumbcount";  // count beside the second bar
    std::string _cache_log = ".tabs.cache.logframe.text";         // the read-only log

private:
    // Builds the menu bar with the Tools menu.
    void _build_menu();
    // Builds the header, the folder card and the notebook, then the three tabs in order.
    void _build_ui();
    // Builds the first tab: master choice, Sync/Pause/Quit, progress, status and log.
    void _build_iptcxmp_tab();
    // Builds the second tab: description, write targets, Sync/Pause/Quit, progress, status and log.
    void _build_face_tag_tab();
    // Builds the third tab: caption, the three actions, Start/Pause/Quit, two bars, status and log.
    void _build_cache_tab();
    // Builds a tab's log frame, text widget, scroll bar and tags under `page`; returns the text path.
    std::string build_log(const std::string& page, bool with_purple);
    // Builds a section caption in the accent colour and the rule under it, in `frame`.
    void build_caption(const std::string& frame, const char* caption, int space_below);
    // Builds the run controls of `tab` ("face", else the IPTC <-> XMP tab): the action row with the
    // disabled Sync button and the unplaced Pause and Quit buttons, the progress bar and the status line.
    void build_run_controls(std::string_view tab);
    // Pauses or resumes on behalf of one tab's button and status line.
    void toggle_pause(const std::string& pause_btn, const std::string& status_lbl);
    // Sets the run state to stop.
    void quit_runs();
    // The checks before a sync run starts: no other sync working, a folder that exists, ExifTool
    // found; shows the matching box and returns false when one fails.
    bool sync_start_checks();
    // Shows the error box "exiftool not found": where the search looks first and how to install it.
    void show_exiftool_missing();
    // Posts `fn` to the Tk thread; it does nothing once the window is gone. Any thread.
    void post(std::function<void()> fn) const;
    // Counts the images of `folder` on a daemon thread and posts the texts of count `generation`.
    void _count(std::filesystem::path folder, bool include_subfolders, std::uint64_t generation);

    tk::Interp* interp_;                                // the interpreter of "."
    TagmendAppServices services_;                       // dialogs, search places and hooks
    std::unique_ptr<ExiftoolLocator> own_locator_;      // the locator when the services gave none
    ExiftoolLocator* locator_ = nullptr;                // the locator in use
    suite::ExiftoolLog warnings_;                       // the runs' warning sink
    tk::Liveness alive_;                                // ends with this window
    std::shared_ptr<WindowCacheTab> cache_view_;        // the cache tab as its actions see it
    bool sync_running_ = false;                         // a photo-writing sync works (Tk thread only)
    tk::Poster poster_;                                 // posts to the Tk thread
    // The number of the latest image count; an earlier count stops and its texts are dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> count_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace tagmend
