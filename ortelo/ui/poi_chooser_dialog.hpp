#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/overpass_query.hpp"
#include "ortelo/pipeline/poi_handover.hpp"
#include "ortelo/ui/poi_rows.hpp"
#include "platform/event.hpp"
#include "suite/daemon_thread.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/modal_window.hpp"
#include "tk/photo_image.hpp"
#include "tk/variable.hpp"

#include <vips/vips8>

namespace ortelo::ui {

// The modal window in which the user settles the POI of one cluster while the run's worker waits:
// the location block, the candidate list, OK / Skip / wider search or the name panel, the photo
// pane and the run's pause control. It ends with OK, Skip (Escape, close box) or Save (Return in
// the name entry), each of which sets `result` first; runs on the Tk thread.
class POIChooserDialog {
public:
    // Builds, shows and makes modal the dialog over `parent` for `request` (whose session list it
    // may shorten); `pause_flag` (may be null) adds the pause row; `dialogs` shows its warnings;
    // the wider search asks the endpoints of `pool`, which must outlive every search thread.
    // Throws when a part of the window cannot be built; the window is then taken down again.
    POIChooserDialog(tk::Interp& interp, std::string_view parent, const PoiChooserRequest& request,
                     std::shared_ptr<platform::Event> pause_flag, tk::Dialogs& dialogs, OverpassPool& pool);
    // Takes the window down (and gives the grab back) when it is still open.
    ~POIChooserDialog();

    POIChooserDialog(const POIChooserDialog&) = delete;
    POIChooserDialog& operator=(const POIChooserDialog&) = delete;

    // Handles events until the window is gone (a nested wait: posted steps and timers run).
    void wait();
    // Returns whether the window is still open.
    [[nodiscard]] bool is_open() const;
    // Returns the dialog's window path.
    [[nodiscard]] const std::string& path() const noexcept;

    // Merges the late background candidates once, after their query has ended; re-arms itself
    // every 500 ms until then. When called: by its timer. Result: none. Side effects: rows
    // inserted above "  + Add your own...", _poi_list extended, _overpass_added set.
    void _poll_overpass();
    // OK: answers the selected row (see the class comment). When called: OK button, Return on the
    // dialog. Side effects: may store an empty-named custom POI; closes the dialog.
    void _ok();
    // Skip: answers "__skip__" and closes. When called: Skip, Escape, the close box.
    void _skip();
    // Save: answers the typed name (trimmed), storing it first when "Save permanently" is ticked;
    // an empty name warns and keeps the dialog open. When called: Save, Return in the name entry,
    // OK on the add-your-own row.
    void _save_custom();
    // Offers removal of the session row nearest to `y` in a pop-up menu at (x_root, y_root).
    // When called: right button on the list. Side effects: selects that row alone, posts the menu.
    void _on_right_click(int y, int x_root, int y_root);
    // Removes row `idx` (session name `name`), the name from _session_names once and every entry
    // of it from the run's session list; selects row 0. When called: the pop-up menu's entry.
    void _remove_session_poi(int idx, const std::string& name);

    // ---- wider search ----
    // Searches a wider circle: 250 m, then twice the last radius up to the largest the settings
    // allow. Adds the offline hits at once (not yet shown), then asks every admitted Overpass
    // endpoint on a daemon thread whose status lines show on the button. When called: the
    // wider-search button. Side effects: button disabled until the answer is applied.
    void _search_wider();
    // Adds the online hits whose names are not yet candidates, warns in the run log when the
    // search found nothing at all, rebuilds the list (row 0 selected) and relabels the button.
    // When called: posted by the search thread, dropped when the dialog has gone.
    void _apply_wider_results(const std::vector<OverpassPoi>& wider_pois, std::set<std::string> existing_names,
                              int new_count, int radius);

    // ---- preview ----
    // Decodes `filepath` upright, shrunk on load to fit the screen, into _original_image; an
    // undecodable photo is flagged corrupt and leaves it empty. Does not draw.
    void _load_image(const std::string& filepath);
    // Draws _original_image fitted to the preview pane, centred, with the arrows over it; does
    // nothing without a picture or in a pane under 20 pixels. When called: the first-fit and
    // resize timers, each navigation step.
    void _fit_image();
    // Redraws the arrow glyphs for a pane `w` x `h`: "❮" unless on the first photo, "❯" unless on
    // the last, none for a single photo.
    void _draw_nav_arrows(int w, int h);
    // Moves to the previous (-1) or next (+1) photo, without wrapping; counter, path and title follow.
    // When called: Left and Right on the dialog, clicks in the preview's outer thirds.
    void _navigate(int direction);
    // Navigates by the third of the canvas that `x` lies in. When called: left click on the canvas.
    void _on_canvas_click(int x);
    // Sets (or resets) the 50 ms timer of the next refit. When called: <Configure> of _right_frame.
    void _on_preview_resize();

    // ---- name entry and pause ----
    // Shows the name panel for the add-your-own row (focus to the entry), the button row for any
    // other; no selection changes nothing. When called: <<ListboxSelect>> of the candidate list.
    void _on_select();
    // Refills the suggestion list with the stored names that match the typed text, or hides it.
    // When called: every write of custom_var.
    void _on_custom_typing();
    // Puts the selected suggestion, without its leading blanks, into the entry, hides the list and
    // moves the focus and the cursor to the entry's end; none selected does nothing. When called:
    // <<ListboxSelect>> of the suggestion list and Return in it.
    void _on_ac_select();
    // Sets the run's pause event when it is clear, clears it when set, and relabels the button by
    // what it did. When called: the dialog's pause button.
    void _toggle_pause_from_dlg();

    std::optional<std::string> result;                // the answer once the dialog has ended
    std::vector<std::optional<std::string>> _poi_names;  // what each list row stands for
    std::vector<PoiCandidate> _poi_list;              // the candidate rows' records
    std::vector<std::string> _session_names;          // the session names offered here
    SessionPois* _session_pois = nullptr;             // the run's own list (never null)
    int _session_start_idx = 0;                       // index of the first session row
    bool _overpass_added = false;                     // the late candidates have been merged
    std::vector<std::string> _filepaths;              // the cluster's photos
    int _current_idx = 0;                             // the photo shown
    double _lat = 0.0;                                // the cluster centre
    double _lon = 0.0;
    std::string _country_code;                        // the centre's country code, or ""

    // ---- widget paths ----
    std::string listbox;          // the candidate list
    std::string ok_btn;           // "OK"
    std::string skip_btn;         // "Skip"
    std::string _search5x_btn;    // "Update with 250m", then the wider search's state
    std::string _bottom_container;  // holds the button row or the name panel
    std::string _btn_frame;       // the button row
    std::string _custom_frame;    // the name panel, hidden at first
    std::string custom_entry;     // the "Name:" entry on custom_var
    std::string _ac_listbox;      // the suggestion list, hidden at first
    std::string save_perm_check;  // "Save permanently" on save_perm_var
    std::string save_btn;         // "Save"
    std::string _right_frame;     // the preview pane's frame
    std::string _preview_canvas;  // the preview canvas
    std::optional<std::string> _counter_label;  // "Image 1 of {n}", only for clusters of several photos
    std::string _filepath_label;  // the shown photo's path
    std::optional<std::string> _dlg_pause_btn;  // "Pause processing", only with a pause event
    std::string row_menu;         // the right-click menu's path (exists while posted)

    std::optional<tk::Variable> custom_var;     // text of the name entry
    std::optional<tk::Variable> save_perm_var;  // "Save permanently", false at first
    std::vector<std::string> _ac_names;         // the stored custom POI names offered while typing

    std::optional<vips::VImage> _original_image;  // the photo shown, upright, within the screen; empty: undecodable
    std::optional<tk::PhotoImage> _photo;          // the one Tk image the canvas shows, reused by every fit
    std::vector<std::string> _nav_arrow_ids;       // canvas items of the arrows drawn (0, 2 or 4)
    std::optional<tk::Interp::TimerId> _resize_after_id;  // the pending refit
    std::optional<int> _wider_radius;              // the radius of the latest wider search, metres
    std::optional<suite::DaemonThread> _search_thread;  // the latest wider search's online query

private:
    // Builds the left pane into `pane`: location block, list, bottom container.
    void build_left(const std::string& pane, const std::optional<GeoInfo>& geo_info);
    // Builds the right pane into `pane`: preview, photo information, pause row.
    void build_right(const std::string& pane, int cluster_size);
    // Fills the list with `rows` and selects row 0.
    void show_rows(const PoiRows& rows);
    // Binds the dialog's keys, the close box and the list's right button.
    void bind_events();
    // Sets `answer`, gives the grab back and destroys the window.
    void finish(std::string answer);
    // Returns whether a handler should do nothing: answered, or the window is gone.
    [[nodiscard]] bool ended() const;
    // Returns whether the name panel is the one shown in the bottom container.
    [[nodiscard]] bool name_panel_shown() const;
    // Returns the selected row of `list`, or nothing.
    [[nodiscard]] std::optional<int> selected_row(const std::string& list) const;
    // Clears the selection of `list` (the other list lost it to a new selection).
    void clear_selection(const std::string& list);
    // Makes a child widget path of the dialog.
    [[nodiscard]] std::string child(std::string_view name) const;

    tk::Interp* interp_;
    tk::Dialogs* dialogs_;
    GeoCache* cache_;
    std::shared_ptr<OverpassBackground> overpass_bg_;
    OverpassPool* pool_;
    std::shared_ptr<platform::Event> pause_flag_;
    int screen_w_ = 0;  // the screen's size: no photo is decoded larger
    int screen_h_ = 0;
    std::optional<tk::Liveness> alive_;  // ends with the dialog's window: its timers then do nothing
    std::unique_ptr<tk::ModalWindow> window_;  // declared last among owners: commands die with it
};

} // namespace ortelo::ui
