#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortelo/core/chat_client.hpp"
#include "ortelo/settings/poi_database_tab.hpp"
#include "platform/launch_result.hpp"
#include "suite/daemon_thread.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/modal_window.hpp"
#include "tk/poster.hpp"
#include "tk/variable.hpp"

namespace ortelo::ui {
class OrteloApp;
}

namespace ortelo::settings {

// What the Settings dialog works with; tests replace the parts.
struct SettingsContext {
    tk::Interp* interp = nullptr;         // the main window's interpreter
    tk::Dialogs* dialogs = nullptr;       // message boxes and the file dialog
    tk::Variable* exiftool_var = nullptr; // the main window's ExifTool path field
    std::string parent = ".";             // the main window's root
    // Opens a folder with the desktop's file manager; empty: the default-application opener.
    std::function<platform::LaunchResult(std::string_view folder)> open_folder{};
    // Time-outs and retry waits of the connection test (the chat client's own by default).
    ChatRequestPolicy chat_policy{};
};

// One row of the Distances tab: the settings key, its label, inline hint and hover tip.
struct DistanceRow {
    const char* key;
    const char* label;
    const char* hint;
    const char* tip;
};

// One section of the Distances tab: its name and rows.
struct DistanceSection {
    const char* name;
    std::vector<DistanceRow> rows;
};

// The Distances tab's sections and rows, in display order.
[[nodiscard]] const std::vector<DistanceSection>& settings_defs();

// The text the password field shows while a stored password is kept (never the stored hash).
inline constexpr std::string_view PASSWORD_STAND_IN = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// The modal "Settings" window with its General, Distances, POI Database and AI tabs. Each tab's
// Save stores only that tab's fields into S and config.json and closes the window; Cancel and
// the close button store nothing. The object lives as long as its window (the window's destroy
// handler holds it); everything runs on the Tk thread, and workers reach it only through posts
// that do nothing once the window is gone.
class SettingsDialog {
public:
    // Builds and shows a new dialog over `context.parent` on its General tab and starts the
    // cache-size scan; returns at once. Throws tk::TclError when Tk refuses the window.
    static std::shared_ptr<SettingsDialog> open(SettingsContext context);

    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;
    ~SettingsDialog();

    // Returns the dialog's toplevel path.
    [[nodiscard]] const std::string& path() const noexcept { return dlg_path_; }
    // Returns whether the window is still open.
    [[nodiscard]] bool is_open() const;

    // ---- General tab ----
    // Browse: asks for the ExifTool program; a chosen file fills the path field.
    void _browse_et_settings();
    // Shows the cache sizes of `sizes` (keys of CACHE_ITEMS) in their labels.
    void _apply_sizes(const std::map<std::string, std::uint64_t>& sizes);
    // Save: the ExifTool path (tested in the background), the password, then closes.
    void _save_general();
    // Returns the last Save's ExifTool check while it may still run (tests wait for it).
    [[nodiscard]] const std::optional<suite::DaemonThread>& exiftool_check() const noexcept { return exiftool_check_; }
    // Returns whether the cache-size scan of this opening is still running.
    [[nodiscard]] bool cache_scan_running() const noexcept { return cache_scan_ && cache_scan_->is_alive(); }

    // ---- Distances tab ----
    // Save: reads each row in order into S (an invalid one stops with the "Invalid value" box),
    // then stores and closes.
    void _save();
    // Restore defaults: refills the rows from DEFAULT_SETTINGS, storing nothing.
    void _defaults();

    // ---- AI tab ----
    // Show/Hide: switches the key entry between masked and plain.
    void _toggle_key_visibility();
    // Test connection: one chat request with the typed key, endpoint and model on a worker.
    void _test_ai();
    // Returns whether the newest connection test of this dialog is still running.
    [[nodiscard]] bool connection_test_running() const noexcept
    {
        return connection_test_ && connection_test_->is_alive();
    }
    // Save: the seven AI values with their fallbacks and bounds, then stores and closes.
    void _save_ai();

    // ---- widget paths (tests read them) ----
    std::string nb;                 // the notebook
    std::string info_outer;         // General tab's inner frame
    std::string gen_outer;          // Distances tab's inner frame
    std::string poi_outer;          // POI Database tab's inner frame
    std::string ai_outer;           // AI tab's inner frame
    std::string et_entry;           // ExifTool path entry
    std::string pw_entry;           // password entry
    std::string general_save_btn;   // General "Save"
    std::string distances_save_btn; // Distances "Save"
    std::string defaults_btn;       // "Restore defaults"
    std::string key_entry;          // AI key entry
    std::string toggle_btn;         // "Show"/"Hide"
    std::string test_btn;           // "Test connection"
    std::string ai_save_btn;        // AI "Save"
    std::map<std::string, std::string> cache_labels;  // cache key -> its size label
    std::vector<std::string> cancel_buttons;          // each tab's "Cancel"
    std::shared_ptr<PoiDatabaseTab> poi_tab;          // the POI Database tab built into poi_outer

    // ---- variables ----
    tk::Variable et_settings_var;  // ExifTool path field
    tk::Variable pw_var;           // password field
    std::vector<std::pair<std::string, tk::Variable>> entries;  // Distances rows, table order
    tk::Variable ai_key_var;       // AI key
    tk::Variable ai_ep_var;        // endpoint
    tk::Variable ai_model_var;     // model
    tk::Variable ai_px_var;        // max image size
    tk::Variable ai_tokens_var;    // max tokens
    tk::Variable ai_lang_var;      // output language
    tk::Variable ai_agents_var;    // default agents

private:
    // Makes the dialog's state; the window is built by open().
    explicit SettingsDialog(SettingsContext context);

    // Builds the window, the notebook and the four tabs.
    void build();
    // Builds the General tab and starts the cache-size scan.
    void build_general_tab();
    // Builds one folder row with its "Open" button.
    void _make_path_row(const std::string& parent, const std::string& name, const std::string& label,
                        const std::string& folder);
    // Starts the cache-size scan on a daemon thread.
    void _update_cache_labels();
    // Builds the Distances tab.
    void build_distances_tab();
    // Builds the AI tab.
    void build_ai_tab();
    // Shows the connection test's end: the button back and the "Success" or "Failed" box.
    void finish_test(bool success, const std::string& text);

    // Adds one tab frame with its padded inner frame; returns the inner frame's path.
    std::string add_tab(const std::string& name, const char* text);
    // Adds a section heading with its rule under `parent`; `above`/`below` pixels around the text.
    void section_heading(const std::string& parent, const std::string& name, std::string_view text, int above,
                         int below);
    // Makes a frame on the background colour, packed across the width with `pady` around it;
    // returns its path.
    std::string row_frame(const std::string& path, const tk::Obj& pady);
    // Makes a primary or secondary flat button; returns its path.
    std::string button(const std::string& path, const char* text, bool primary, tk::Obj font, int padx, int pady,
                       std::function<void()> action);
    // Adds the Cancel button `path` of a tab's button row.
    void cancel_button(const std::string& path, tk::Obj font);
    // Saves S into config.json; on failure shows the error box with the reason and returns false.
    bool store_settings();
    // Closes the window.
    void close() noexcept;
    // Queues `fn` for the Tk thread, to run only while the window is open; any thread.
    [[nodiscard]] std::function<void(std::function<void()>)> window_post() const;

    SettingsContext context_;
    tk::Interp& tk_;
    std::string dlg_path_;
    std::unique_ptr<tk::ModalWindow> window_;
    std::optional<tk::Liveness> alive_;
    tk::Poster poster_;
    bool password_kept_ = false;   // the field shows the stand-in of a stored password
    std::optional<suite::DaemonThread> cache_scan_;       // this opening's cache-size scan
    std::optional<suite::DaemonThread> exiftool_check_;   // the General Save's ExifTool test
    std::optional<suite::DaemonThread> connection_test_;  // the newest connection test
};

// Opens a new Settings dialog for the main window (the main window's show_settings hook).
void show_settings_dialog(ui::OrteloApp& app, tk::Dialogs& dialogs);

} // namespace ortelo::settings
