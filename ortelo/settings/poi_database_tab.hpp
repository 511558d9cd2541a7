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

#include "ortelo/location/osm_data_manager.hpp"
#include "ortelo/settings/poi_tab_rules.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/poster.hpp"
#include "tk/variable.hpp"

namespace ortelo::settings {

// What the POI Database tab works with; tests replace the parts.
struct PoiTabContext {
    tk::Interp* interp = nullptr;     // the dialog's interpreter
    tk::Dialogs* dialogs = nullptr;   // message boxes
    std::string owner = ".";          // the window the boxes belong to (the Settings dialog)
    std::filesystem::path db_path{};  // geocache.db; empty: the data folder's
    std::string extracts_url{};       // base of the extract index and files; empty: extracts_base_url()
    // Drops the chooser's list down after the filter narrowed it; empty: a "<Down>" key event on
    // the chooser (tests record the call instead, since key events follow the display's focus).
    std::function<void(const std::string& combo)> open_list{};
};

// What a tree row stands for, kept by item id because Tk's tag lists drop empty tags.
struct TreeItemInfo {
    TreeRowKind kind = TreeRowKind::city;
    std::string country_code;  // empty for city rows
    std::string region_id;     // empty for countries and whole-country entries
    std::string text;          // the row's text as shown
};

// The selected row as the update and remove actions read it; all empty without a usable row.
struct SelectedInfo {
    std::optional<std::string> country_code;
    std::optional<std::string> region_id;     // only for a region row with an id
    std::optional<std::string> display_name;  // the row's text without the blanks around it

    // Compares every field.
    bool operator==(const SelectedInfo&) const = default;
};

// The "POI Database" tab of the Settings dialog, built into a given frame: the country chooser
// with suggestions and its typing filter, the size probe, the download with its progress, and
// the tree of downloaded data with its health marks.
//
// The tab lives as long as its frame (the frame's destroy handler holds it). Everything runs on
// the Tk thread except its workers (country list, size probes, downloads, tree reads), which
// open their own store, hold no widget and post each change through the tab's liveness; once
// the frame is gone, a worker still runs to its end (a download's data are stored) and what it
// posts does nothing. Neither the network nor geocache.db is ever waited on by the Tk thread.
class PoiDatabaseTab {
public:
    // Builds the tab's widgets into `frame` (an existing frame), starts the country list load and
    // the first tree fill, and returns the tab. Throws tk::TclError when Tk refuses a widget and
    // std::invalid_argument without an interpreter or dialogs.
    static std::shared_ptr<PoiDatabaseTab> build(PoiTabContext context, const std::string& frame);

    PoiDatabaseTab(const PoiDatabaseTab&) = delete;
    PoiDatabaseTab& operator=(const PoiDatabaseTab&) = delete;
    ~PoiDatabaseTab();

    // ---- country choice and download (Tk thread) ----
    // Called after every write of country_var: restarts the 150 ms filter timer.
    void _filter_countries();
    // The filter timer: lists the rows that contain the typed text and drops the list down
    // ("<Down>") when it was narrowed.
    void _do_filter();
    // Called when a row was chosen: shows "checking size..." and probes the extract's size.
    void _on_country_select();
    // Download: checks the chooser text (warning boxes), then downloads and imports the country
    // on a worker with the bar, the status line and a tree rebuild at the end.
    void _download();

    // ---- downloaded-data tree (Tk thread) ----
    // Rebuilds the tree and its notice from geocache.db, read on a worker; the newest rebuild wins.
    void _refresh_downloads();
    // Returns the first selected row's country code, region id and text (see SelectedInfo).
    [[nodiscard]] SelectedInfo _get_selected_info() const;
    // Returns what the tree row `item` stands for, or null for an unknown item.
    [[nodiscard]] const TreeItemInfo* item_info(const std::string& item) const;

    // ---- updating and removing (Tk thread) ----
    // Update selected: a country again through the country list and _download, a region through
    // the index with outlines; "No selection" without a country or region row.
    void _update_selected();
    // Looks the region's extract up in the index with outlines on a worker, then downloads it
    // with _do_download_thread, or shows why it cannot.
    void _update_region(const std::string& country_code, const std::string& region_id,
                        const std::string& display_name);
    // Disables Download and downloads and imports one extract on a worker; its end shows the
    // import's message and rebuilds the tree.
    void _do_download_thread(const std::string& cc, const std::string& cname, const std::string& pbf_url,
                             const std::string& region_id = "", const std::string& region_name = "");
    // Remove selected: after "Confirm delete", deletes the country's or region's offline data on
    // a worker, then rebuilds the tree and shows "Removed {display_name}".
    void _delete_selected();

    // ---- bulk runs (Tk thread) ----
    // Verify & update all: downloads again, on one worker, every entry whose stored POIs fall short.
    void _verify_all();
    // Re-download all: after one question, downloads every recorded entry again on one worker.
    void _redownload_all();

    // ---- test support ----
    // Returns the number of workers whose closing posts have not run yet (0: all work is shown).
    [[nodiscard]] int workers_running() const noexcept { return busy_->load(); }
    // Returns the worker count, to watch it after the tab has gone.
    [[nodiscard]] std::shared_ptr<const std::atomic<int>> worker_count() const noexcept { return busy_; }
    // Returns the chooser's complete row list (empty until the country list has loaded).
    [[nodiscard]] const std::vector<std::string>& all_rows() const noexcept { return country_rows_.rows; }

    // ---- widget paths ----
    std::string frame;              // the frame the tab was built into
    std::string country_combo;      // the country chooser
    std::string size_label;         // the size probe's text
    std::string progress_bar;       // bar on progress_var
    std::string progress_label;     // the status line of every action
    std::string dl_button;          // "Download"
    std::string dl_tree;            // the downloaded-data tree
    std::string dl_scroll;          // its scroll bar
    std::string _redownload_notice; // the notice under the tree
    std::string update_btn;         // "Update selected"
    std::string remove_btn;         // "Remove selected"
    std::string verify_btn;         // "Verify & update all"
    std::string redownload_btn;     // "Re-download all"

    // ---- variables ----
    tk::Variable country_var;   // the chooser's text
    tk::Variable progress_var;  // the bar's value, 0 to 100

private:
    // Makes the tab's state; the widgets are built by build().
    PoiDatabaseTab(PoiTabContext context, std::string frame);

    // Builds the widgets in the documented order.
    void build_widgets();
    // Makes one of the four action buttons under the tree; returns its path.
    std::string action_button(const std::string& path, const char* text, std::string_view background,
                              std::string_view pressed, std::function<void()> action);
    // Starts the country list load on a worker.
    void _load_countries();
    // Shows the loaded rows in the chooser (Tk thread).
    void show_countries(CountryRows rows);
    // The end of a download: the button back, the bar at 100 or 0, the message, and the tree
    // rebuilt after a success.
    void _done(bool ok, const std::string& message);
    // Fills the tree from a rebuild's plan (Tk thread).
    void fill_tree(const DownloadTreePlan& plan);
    // Sets the status line's text.
    void set_status(const std::string& text);
    // The end of a region update: Download back, the message, the tree rebuilt.
    void region_done(const std::string& message);
    // Sets the state ("normal", "disabled") of each button.
    void set_buttons(const std::vector<std::string>& buttons, const char* state);
    // Asks the re-download question over `rows` and starts the run on Yes (Tk thread).
    void confirm_redownload(std::vector<DownloadRecord> rows);
    // Runs the download loop of a bulk run over `entries` on the calling worker, posting each
    // status and bar change through `post` (the tab itself is touched only inside the posted
    // steps); returns how many entries were imported.
    int download_entries(const std::function<void(std::function<void()>)>& post, OSMDataManager& manager,
                         const std::vector<DownloadRecord>& entries);

    // Starts `body` on a daemon worker counted in workers_running(); its count ends with a post
    // queued after everything the body posted.
    void start_worker(std::string_view name, std::function<void()> body);
    // Queues `fn` for the Tk thread, to run only while the tab exists; any thread.
    void post(std::function<void()> fn) const;
    // Returns a function that queues such closures, for workers (holds no pointer into the tab).
    [[nodiscard]] std::function<void(std::function<void()>)> poster() const;
    // Returns an import's progress callback that sets the bar to each report's per cent through
    // `post`, for a worker (the tab is touched only inside the posted steps).
    [[nodiscard]] ProgressCallback bar_progress(const std::function<void(std::function<void()>)>& post);
    // Returns an import's status callback that shows each text on the status line through `post`.
    [[nodiscard]] StatusCallback status_line(const std::function<void(std::function<void()>)>& post);

    PoiTabContext context_;
    tk::Interp& tk_;
    std::filesystem::path db_path_;   // geocache.db
    std::string extracts_url_;        // base of the extract service
    std::optional<tk::Liveness> alive_;
    tk::Poster poster_;
    std::shared_ptr<std::atomic<int>> busy_ = std::make_shared<std::atomic<int>>(0);

    CountryRows country_rows_;                         // _country_data: rows and addresses (Tk thread)
    std::optional<tk::Interp::TimerId> _filter_after_id;  // pending filter timer
    std::uint64_t refresh_generation_ = 0;             // newest tree rebuild started
    std::map<std::string, TreeItemInfo> tree_items_;   // tree item id -> what it stands for
};

} // namespace ortelo::settings
