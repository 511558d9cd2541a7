// The POI Database tab: its layout, the country chooser with suggestions and typing filter, the
// size probe, and the download of a country.

#include "ortelo/settings/poi_database_tab.hpp"

#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>

#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_data_manager.hpp"
#include "ortelo/settings/offline_data_counts.hpp"
#include "platform/error_text.hpp"
#include "suite/daemon_thread.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"

namespace ortelo::settings {
namespace {

using tk::Obj;

// How long typing must pause before the chooser's list is narrowed.
constexpr std::chrono::milliseconds FILTER_DELAY{150};
// Colour of the notice under the tree.
constexpr std::string_view NOTICE_COLOUR = "#b8860b";
// Pressed colour of the warning-coloured buttons.
constexpr std::string_view WARN_PRESSED = "#d4a830";
// Pressed colour of the remove button.
constexpr std::string_view ERROR_PRESSED = "#e04050";

constexpr const char* DESCRIPTION =
    "A locally downloaded POI database significantly speeds up processing by eliminating online API queries. "
    "It also enables manual location tagging in Vistaro for photos without GPS coordinates.\n\n"
    "We recommend downloading at least your home country, as well as any countries where you have taken a lot "
    "of photos. Data from OpenStreetMap via Geofabrik (\u00A9 ODbL).";
constexpr const char* TIP_UPDATE =
    "Re-download the selected country or region.\nFor countries: downloads the full country PBF.\n"
    "For regions: downloads only that sub-region.";
constexpr const char* TIP_VERIFY =
    "Check all downloaded countries for data integrity.\nRe-downloads any with missing or incomplete POI data.";
constexpr const char* TIP_REDOWNLOAD =
    "Re-download all countries and regions.\nUse after updates to refresh data with\n"
    "geographic hierarchy (state/city).";

// Returns a Segoe UI font description as the themes map it.
Obj ui_font(int size, tk::Weight weight = tk::Weight::normal)
{
    return tk::font("Segoe UI", size, weight);
}

// Returns a colour value.
Obj colour(std::string_view value)
{
    return Obj(value);
}

} // namespace

// The two Tk variables take the interpreter from `context` and so must be initialised before it is
// moved into context_; tk_, the paths and the poster read context_ and must come after. Members
// are initialised in the order of their declaration in the class, so that order has to match. An
// empty db_path or extracts_url is replaced here by its default, which lets the workers copy the
// members without further checks.
PoiDatabaseTab::PoiDatabaseTab(PoiTabContext context, std::string frame_path)
    : frame(std::move(frame_path)),
      country_var(*context.interp, Obj("")),
      progress_var(*context.interp, Obj(0.0)),
      context_(std::move(context)),
      tk_(*context_.interp),
      db_path_(context_.db_path.empty() ? geocache_db_path() : context_.db_path),
      extracts_url_(context_.extracts_url.empty() ? extracts_base_url() : context_.extracts_url),
      poster_(tk_.poster())
{
}

PoiDatabaseTab::~PoiDatabaseTab()
{
    // The pending timer's callback captures `this`, so it is cancelled before the object goes.
    if (_filter_after_id) {
        tk_.cancel_after(*_filter_after_id);
    }
}

// Creates the tab in stages: constructor, liveness, widgets, then the destroy hook that keeps the
// object alive. If building the widgets throws, the hook is not yet set and the local shared_ptr
// frees the tab.
std::shared_ptr<PoiDatabaseTab> PoiDatabaseTab::build(PoiTabContext context, const std::string& frame)
{
    // Tested before construction, because the constructor dereferences the interpreter at once.
    if (context.interp == nullptr || context.dialogs == nullptr) {
        throw std::invalid_argument("the POI Database tab needs an interpreter and dialogs");
    }
    std::shared_ptr<PoiDatabaseTab> tab(new PoiDatabaseTab(std::move(context), frame));
    // Must come before build_widgets, which starts the country loader: poster() and the filter
    // timer dereference alive_.
    tab->alive_.emplace(tab->tk_.liveness(frame));
    tab->build_widgets();
    // The frame holds its tab: the object goes when the frame is destroyed.
    tab->tk_.on_destroy(frame, [keep = tab]() mutable { keep.reset(); });
    return tab;
}

// Creates and packs the widgets from top to bottom; the pack order is the order on screen. Child
// paths extend the frame's path, so Tk destroys them together with it. The paths needed later are
// kept in members.
void PoiDatabaseTab::build_widgets()
{
    const std::string bg(C_BG);
    // 1-3: title, accent rule, description.
    tk_.call({"label", frame + ".title", "-text", "OFFLINE POI DATABASE (OPENSTREETMAP)", "-font",
              ui_font(10, tk::Weight::bold), "-foreground", colour(C_ACCENT), "-background", bg});
    tk_.call({"pack", frame + ".title", "-anchor", "w"});
    tk_.call({"frame", frame + ".rule", "-height", 2, "-background", colour(C_ACCENT)});
    tk_.call({"pack", frame + ".rule", "-fill", "x", "-pady", Obj::list({2, 4})});
    tk_.call({"label", frame + ".desc", "-text", DESCRIPTION, "-font", ui_font(8), "-foreground", colour(C_TEXT_DIM),
              "-background", bg, "-wraplength", 560, "-justify", "left"});
    tk_.call({"pack", frame + ".desc", "-anchor", "w", "-pady", Obj::list({0, 8})});

    // 4-7: the chooser row.
    const std::string dl_frame = frame + ".dl";
    tk_.call({"frame", dl_frame, "-background", bg});
    tk_.call({"pack", dl_frame, "-fill", "x", "-pady", Obj::list({0, 8})});
    tk_.call({"label", dl_frame + ".caption", "-text", "Country:", "-font", ui_font(9), "-foreground",
              colour(C_TEXT), "-background", bg});
    tk_.call({"pack", dl_frame + ".caption", "-side", "left"});
    country_combo = dl_frame + ".combo";
    tk_.call({"ttk::combobox", country_combo, "-textvariable", country_var.name(), "-width", 35, "-font",
              ui_font(9)});
    tk_.call({"pack", country_combo, "-side", "left", "-padx", Obj::list({6, 4})});
    size_label = dl_frame + ".size";
    tk_.call({"label", size_label, "-text", "", "-font", ui_font(8), "-foreground", colour(C_TEXT_DIM),
              "-background", bg});
    tk_.call({"pack", size_label, "-side", "left", "-padx", Obj::list({8, 0})});

    // The chooser's state, its loader, the typing filter and the choice.
    country_rows_ = {};
    _filter_after_id.reset();
    // The combobox already exists, which show_countries needs when the loader's rows arrive. Until
    // then country_rows_ is empty, and typing narrows nothing.
    _load_countries();
    // Picking a row writes the variable just as typing does, so a choice also starts the filter
    // delay in addition to the size probe below.
    country_var.on_write([this] { _filter_countries(); });
    tk_.on_event(country_combo, "<<ComboboxSelected>>", [this](const tk::CommandArgs&) { _on_country_select(); });

    // 8-11: progress, status line, Download.
    progress_bar = frame + ".bar";
    // The bar follows progress_var by itself. With a maximum of 100, everything written to that
    // variable is a percentage.
    tk_.call({"ttk::progressbar", progress_bar, "-variable", progress_var.name(), "-maximum", 100});
    tk_.call({"pack", progress_bar, "-fill", "x", "-pady", Obj::list({0, 2})});
    progress_label = frame + ".status";
    tk_.call({"label", progress_label, "-text", "", "-font", ui_font(8), "-foreground", colour(C_TEXT_DIM),
              "-background", bg, "-anchor", "w"});
    tk_.call({"pack", progress_label, "-fill", "x", "-pady", Obj::list({0, 8})});
    const std::string btn_frame = frame + ".dlbtn";
    tk_.call({"frame", btn_frame, "-background", bg});
    tk_.call({"pack", btn_frame, "-fill", "x", "-pady", Obj::list({0, 12})});
    dl_button = btn_frame + ".download";
    tk_.call({"button", dl_button, "-text", "Download", "-font", ui_font(10, tk::Weight::bold), "-background",
              colour(C_ACCENT), "-foreground", "#ffffff", "-activebackground", colour(C_ACCENT_HOVER),
              "-activeforeground", "#ffffff", "-relief", "flat", "-borderwidth", 0, "-highlightthickness", 0,
              "-padx", 20, "-pady", 6, "-cursor", "hand2", "-command", tk_.command(frame, [this] { _download(); })});
    tk_.call({"pack", dl_button, "-side", "left"});

    // 12-17: the downloaded-data list.
    tk_.call({"label", frame + ".list_head", "-text", "DOWNLOADED DATA", "-font", ui_font(9, tk::Weight::bold),
              "-foreground", colour(C_TEXT_DIM), "-background", bg, "-anchor", "w"});
    tk_.call({"pack", frame + ".list_head", "-anchor", "w", "-pady", Obj::list({4, 2})});
    tk_.call({"frame", frame + ".list_rule", "-height", 1, "-background", colour(C_BORDER)});
    tk_.call({"pack", frame + ".list_rule", "-fill", "x", "-pady", Obj::list({0, 4})});
    const std::string list_frame = frame + ".list";
    tk_.call({"frame", list_frame, "-background", colour(C_SURFACE), "-highlightthickness", 1,
              "-highlightbackground", colour(C_BORDER), "-highlightcolor", colour(C_BORDER)});
    tk_.call({"pack", list_frame, "-fill", "both", "-expand", 1});
    dl_tree = list_frame + ".tree";
    dl_scroll = list_frame + ".scroll";
    // "tree" keeps column #0, which holds the country and region labels, visible beside the headed
    // columns. The scroll command names dl_scroll before that widget exists; Tk only runs it when
    // the view is updated, by which time the scrollbar has been created.
    tk_.call({"ttk::treeview", dl_tree, "-columns", Obj::list({"pois", "downloaded", "size"}), "-show",
              Obj::list({"tree", "headings"}), "-height", 8, "-yscrollcommand", Obj::list({dl_scroll, "set"})});
    tk_.call({dl_tree, "heading", "#0", "-text", "Country / Region"});
    tk_.call({dl_tree, "heading", "pois", "-text", "POIs"});
    tk_.call({dl_tree, "heading", "downloaded", "-text", "Downloaded"});
    tk_.call({dl_tree, "heading", "size", "-text", "Size"});
    tk_.call({dl_tree, "column", "#0", "-width", 200, "-minwidth", 120});
    tk_.call({dl_tree, "column", "pois", "-width", 80, "-anchor", "e"});
    tk_.call({dl_tree, "column", "downloaded", "-width", 100});
    tk_.call({dl_tree, "column", "size", "-width", 80, "-anchor", "e"});
    tk_.call({"ttk::scrollbar", dl_scroll, "-orient", "vertical", "-command", Obj::list({dl_tree, "yview"})});
    // Packed before the tree, so the scrollbar keeps its width when space is short; the tree takes
    // what remains.
    tk_.call({"pack", dl_scroll, "-side", "right", "-fill", "y"});
    tk_.call({"pack", dl_tree, "-side", "left", "-fill", "both", "-expand", 1});
    _redownload_notice = frame + ".notice";
    tk_.call({"label", _redownload_notice, "-text", "", "-font", ui_font(8), "-foreground", colour(NOTICE_COLOUR),
              "-background", bg, "-anchor", "w"});
    tk_.call({"pack", _redownload_notice, "-fill", "x", "-pady", Obj::list({2, 0})});
    // Called only once the tree and the notice label exist.
    _refresh_downloads();

    // 18-22: the actions on the downloaded data.
    const std::string actions = frame + ".actions";
    tk_.call({"frame", actions, "-background", bg});
    tk_.call({"pack", actions, "-fill", "x", "-pady", Obj::list({6, 0})});
    update_btn =
        action_button(actions + ".update", "Update selected", C_WARN, WARN_PRESSED, [this] { _update_selected(); });
    tk::ToolTip::attach(tk_, update_btn, TIP_UPDATE);
    remove_btn =
        action_button(actions + ".remove", "Remove selected", C_ERROR, ERROR_PRESSED, [this] { _delete_selected(); });
    verify_btn = action_button(actions + ".verify", "Verify & update all", C_ACCENT, C_ACCENT_HOVER,
                               [this] { _verify_all(); });
    tk::ToolTip::attach(tk_, verify_btn, TIP_VERIFY);
    redownload_btn = action_button(actions + ".redownload", "Re-download all", C_WARN, WARN_PRESSED,
                                   [this] { _redownload_all(); });
    tk::ToolTip::attach(tk_, redownload_btn, TIP_REDOWNLOAD);
}

// Builds one flat button of the action row, packs it to the right of the earlier ones and returns
// its path, so that the caller can store it and attach a tool tip.
std::string PoiDatabaseTab::action_button(const std::string& path, const char* text, std::string_view background,
                                          std::string_view pressed, std::function<void()> action)
{
    tk_.call({"button", path, "-text", text, "-font", ui_font(9), "-background", colour(background), "-foreground",
              "#ffffff", "-activebackground", colour(pressed), "-activeforeground", "#ffffff", "-relief", "flat",
              "-borderwidth", 0, "-highlightthickness", 0, "-padx", 14, "-pady", 5, "-cursor", "hand2", "-command",
              tk_.command(frame, std::move(action))});
    tk_.call({"pack", path, "-side", "left", "-padx", Obj::list({0, 6})});
    return path;
}

// ---- workers ----

void PoiDatabaseTab::start_worker(std::string_view name, std::function<void()> body)
{
    // Raised before the thread starts, so there is no moment when a started worker is not counted.
    busy_->fetch_add(1);
    suite::DaemonThread(name, [body = std::move(body), poster = poster_, busy = busy_] {
        // The count ends after every post of the body, even when the body throws.
        struct Release {
            tk::Poster poster;
            std::shared_ptr<std::atomic<int>> busy;
            ~Release()
            {
                // This post carries no liveness, so the count is lowered even if the tab has gone
                // in the meantime. When the poster refuses it, the worker lowers the count itself,
                // which the atomic allows. The shared_ptr copy keeps the counter alive
                // independently of the tab.
                if (!poster.post([busy = busy] { busy->fetch_sub(1); })) {
                    busy->fetch_sub(1);
                }
            }
        } release{poster, busy};
        body();
    });
}

// Reads the tab's own members and therefore needs a living tab; workers use the function from
// poster() instead.
void PoiDatabaseTab::post(std::function<void()> fn) const
{
    if (alive_->alive()) {
        poster_.post(*alive_, std::move(fn));
    }
}

// Returns a posting function with its own copies of the poster and the liveness, so a worker can
// go on calling it after the tab is destroyed. Functions passed to it may capture `this`, because
// they are posted together with the liveness and are dropped once it has ended.
std::function<void(std::function<void()>)> PoiDatabaseTab::poster() const
{
    return [poster = poster_, alive = *alive_](std::function<void()> fn) {
        if (alive.alive()) {
            poster.post(alive, std::move(fn));
        }
    };
}

// Turns byte or item counts into a percentage for the bar: 25 of 200 gives 12.5. An unknown total
// (zero or less) leaves the bar where it is. Multiplying by 100.0 first makes the calculation
// floating-point.
ProgressCallback PoiDatabaseTab::bar_progress(const std::function<void(std::function<void()>)>& post)
{
    return [this, post](int current, int total) {
        if (total > 0) {
            const double value = current * 100.0 / total;
            post([this, value] { progress_var.set(Obj(value)); });
        }
    };
}

// The message is copied into the posted function, since the reference may not outlive the
// callback.
StatusCallback PoiDatabaseTab::status_line(const std::function<void(std::function<void()>)>& post)
{
    return [this, post](const std::string& message) { post([this, message] { set_status(message); }); };
}

void PoiDatabaseTab::set_status(const std::string& text)
{
    tk_.call({progress_label, "configure", "-text", text});
}

// ---- country list ----

void PoiDatabaseTab::_load_countries()
{
    // The path and URL are copied into the lambda, so the worker reads no member of the tab. The
    // manager is declared after the cache it works on and is therefore destroyed first.
    start_worker("POI country list", [this, post = poster(), db = db_path_, url = extracts_url_] {
        CountryRows rows;
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, url);
            const std::vector<CountryExtract> countries = manager.get_country_list();
            std::vector<NameCount> top;
            std::set<std::string> downloaded;
            // The inner try keeps a failed statistics read from costing the user the whole list.
            // get_top_countries may already have filled `top` when downloaded_codes throws, hence
            // the clear.
            try {
                top = cache.get_top_countries(TOP_COUNTRIES_LIMIT);
                downloaded = downloaded_codes(cache);
            } catch (...) {
                // Without readable statistics there are no suggestions.
                top.clear();
            }
            rows = build_country_rows(countries, top, downloaded);
            cache.close();
            // Nothing is posted for an empty list, so the chooser keeps the values it has.
            if (countries.empty()) {
                return;
            }
        } catch (...) {
            log().error("POI Database: the country list could not be loaded: {}", platform::current_error_text());
            return;
        }
        post([this, rows = std::move(rows)]() mutable { show_countries(std::move(rows)); });
    });
}

// country_rows_ keeps the full list and the URLs by code, while the combobox holds only what is
// shown at the moment. The filter, the size probe and the download all read from here.
void PoiDatabaseTab::show_countries(CountryRows rows)
{
    country_rows_ = std::move(rows);
    tk_.call({country_combo, "configure", "-values", Obj::list_of(country_rows_.rows)});
}

// ---- typing filter ----

void PoiDatabaseTab::_filter_countries()
{
    // Each write restarts the delay: with writes at 0, 100 and 200 ms the filter runs once, at
    // about 350 ms.
    if (_filter_after_id) {
        tk_.cancel_after(*_filter_after_id);
    }
    _filter_after_id = tk_.after(FILTER_DELAY, *alive_, [this] {
        // The timer has fired, so its id is forgotten first; otherwise the next write or the
        // destructor would cancel a timer that no longer exists.
        _filter_after_id.reset();
        _do_filter();
    });
}

void PoiDatabaseTab::_do_filter()
{
    if (country_rows_.rows.empty()) {
        return;
    }
    // Filters the full list each time, not the values now in the combobox, so deleting a character
    // brings rows back.
    const FilteredRows filtered = filter_country_rows(country_rows_.rows, country_var.str());
    tk_.call({country_combo, "configure", "-values", Obj::list_of(filtered.rows)});
    if (!filtered.open_list) {
        return;
    }
    // A function supplied in the context takes the place of the key event and ends the step here.
    if (context_.open_list) {
        context_.open_list(country_combo);
        return;
    }
    try {
        // The ttk combobox drops its list down on the Down key, so a generated key press opens it.
        tk_.call({"event", "generate", country_combo, "<Down>"});
    } catch (const tk::TclError& error) {
        // Another application holds the grab: the narrowed list stays closed until asked for.
        log().warn("POI Database: the country list could not be dropped down: {}", error.what());
    }
}

// ---- size probe ----

void PoiDatabaseTab::_on_country_select()
{
    // Shows the download size of the chosen country. Text that is empty or holds no country code
    // leaves the label unchanged.
    const std::string text = country_var.str();
    if (text.empty()) {
        return;
    }
    const auto code = _parse_country_code(text);
    if (!code) {
        return;
    }
    tk_.call({size_label, "configure", "-text", "checking size..."});
    // Looked up here because country_rows_ belongs to the Tk thread; the worker receives its own
    // copy of the URL. An unknown code gives an empty URL, for which the worker reports "URL not
    // found" without opening the store.
    const auto found = country_rows_.urls.find(*code);
    const std::string url = found == country_rows_.urls.end() ? std::string() : found->second;
    start_worker("POI size probe", [this, post = poster(), url, db = db_path_, base = extracts_url_] {
        std::string shown = "URL not found";
        if (!url.empty()) {
            // Stays empty when the probe throws, so size_probe_text still supplies a text and
            // "checking size..." is always replaced.
            std::optional<std::int64_t> size;
            try {
                GeoCache cache(db);
                const OSMDataManager manager(cache, base);
                size = manager.get_file_size(url);
                cache.close();
            } catch (...) {
                log().warn("POI Database: size probe failed: {}", platform::current_error_text());
            }
            shown = size_probe_text(size);
        }
        post([this, shown] { tk_.call({size_label, "configure", "-text", shown}); });
    });
}

// ---- download ----

void PoiDatabaseTab::_download()
{
    // Checks the selection on the Tk thread, then leaves the work to one worker. Both warnings
    // return before any widget is changed.
    const std::string sel = country_var.str();
    if (sel.empty()) {
        context_.dialogs->show_warning(context_.owner, "No country selected", "Please select a country to download.");
        return;
    }
    const auto code = _parse_country_code(sel);
    if (!code) {
        context_.dialogs->show_warning(context_.owner, "Invalid selection", "Please select a valid country.");
        return;
    }
    const std::string name = chooser_country_name(sel);
    // Disabled until _done runs, which prevents a second download from this button in the
    // meantime.
    tk_.call({dl_button, "configure", "-state", "disabled"});
    progress_var.set(Obj(0.0));
    set_status("Starting download...");
    const auto found = country_rows_.urls.find(*code);
    const std::string url = found == country_rows_.urls.end() ? std::string() : found->second;
    start_worker("POI download", [this, post = poster(), code = *code, name, url, db = db_path_,
                                  base = extracts_url_] {
        // Filled on both paths, by the import or by the catch block, so the single post below
        // always has an outcome to give to _done.
        ImportResult result;
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, base);
            // No region is passed, so this button downloads whole countries only; both callbacks
            // send their updates through `post`.
            result = manager.download_and_import(code, name, url, bar_progress(post), status_line(post));
            cache.close();
        } catch (...) {
            const std::string error = platform::current_error_text();
            log().error("POI Database: download of {} failed: {}", code, error);
            result = ImportResult{false, 0, "Download failed: " + error};
        }
        post([this, result] { _done(result.success, result.message); });
    });
}

// Ends a download on the Tk thread, whether it succeeded or not. The bar goes to 100 or back to 0,
// and the tree is read again only after a success.
void PoiDatabaseTab::_done(bool ok, const std::string& message)
{
    tk_.call({dl_button, "configure", "-state", "normal"});
    progress_var.set(Obj(ok ? 100.0 : 0.0));
    set_status(message);
    if (ok) {
        _refresh_downloads();
    }
}

} // namespace ortelo::settings
