/*
 * Shows a modal dialog in which the user picks, types or declines a POI name for a group of
 * photos, and leaves the answer in `result`. The constructor builds the widgets, fills the list
 * from the request and starts two timers, one for the first preview and one for candidates still
 * being fetched; the caller then blocks in wait(). An answer from a button, a key or the window's
 * close request ends in finish(), which stores it before it closes the window. `_poi_names` runs
 * parallel to the rows of the main list, and code that adds or removes a row must change both.
 * Timers, posted steps and handlers test ended() first, since they can run after the answer was
 * given.
 */
#include "ortelo/ui/poi_chooser_dialog.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/failure_text.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/ui/filmstrip_picture.hpp"
#include "ortelo/ui/poi_preview_geometry.hpp"
#include "ortelo/ui/poi_suggestions.hpp"
#include "ortelo/ui/wider_search.hpp"
#include "ortelo/core/settings.hpp"
#include "platform/utf8.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "tk/padding.hpp"
#include "tk/popup_menu.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"
#include "tk/window_title.hpp"
#include "tk/window_size.hpp"

namespace ortelo::ui {
namespace {

using namespace std::chrono_literals;
using tk::Obj;
using tk::pad;
using tk::Weight;

// The family every widget of the dialog names.
constexpr std::string_view UI_FONT = "Segoe UI";

// Returns the tooltip text made of `lines`, one under the other.
std::string lines_of(std::initializer_list<std::string_view> lines)
{
    // The newline goes in front of each line once there is text, so none trails: "a" and "b" give
    // "a\nb".
    std::string text;
    for (const auto line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return text;
}

// Returns the dialog's title for the first photo and the cluster's size.
// Returns "Choose POI - {name}" for the photo `filepath`.
std::string photo_title(const std::string& filepath)
{
    // Only the last part of the path is shown: "trip/day1/a.jpg" gives "Choose POI - a.jpg". An
    // empty path leaves just the prefix.
    return "Choose POI - " + std::filesystem::path(filepath).filename().string();
}

std::string title_for(const std::vector<std::string>& filepaths, int cluster_size)
{
    // The suffix counts the photos besides the named one: a cluster of 5 adds " (+4 more)", a
    // cluster of 1 adds nothing. An empty path list is allowed and must not reach front().
    std::string title = photo_title(filepaths.empty() ? std::string{} : filepaths.front());
    if (cluster_size > 1) {
        title += fmt::format(" (+{} more)", cluster_size - 1);
    }
    return title;
}

} // namespace

// The order of the steps matters. The window comes first because the other widget paths start with
// its path. The two Tk variables must exist before build_left, which binds widgets to their names,
// and the screen size must be known before build_right, which already loads the first photo. The
// list is filled only after build_left has created it, and events are bound last, when every
// widget they name is there.
POIChooserDialog::POIChooserDialog(tk::Interp& interp, std::string_view parent, const PoiChooserRequest& request,
                                   std::shared_ptr<platform::Event> pause_flag, tk::Dialogs& dialogs,
                                   OverpassPool& pool)
    : _poi_list(request.poi_list),
      _session_names(request.session_names),
      _session_pois(request.session_pois),
      _filepaths(request.filepaths),
      _lat(request.lat),
      _lon(request.lon),
      _country_code(request.country_code),
      interp_(&interp),
      dialogs_(&dialogs),
      cache_(request.cache),
      overpass_bg_(request.overpass_bg),
      pool_(&pool),
      pause_flag_(std::move(pause_flag))
{
    // 1-3. The window, its title and state.
    window_ = std::make_unique<tk::ModalWindow>(interp, interp.unique_name(".poichooser"), parent,
                                                title_for(_filepaths, request.cluster_size));
    const std::string& dlg = window_->path();
    // This liveness goes with every timer and posted step of the dialog, so that one that falls
    // due after the window has gone is dropped instead of touching a dead dialog.
    alive_ = interp.liveness(dlg);
    // _load_image uses the screen size as the upper limit for the decoded photo.
    screen_w_ = std::stoi(interp.call({"winfo", "screenwidth", dlg}));
    screen_h_ = std::stoi(interp.call({"winfo", "screenheight", dlg}));
    _photo.emplace(interp, dlg);
    custom_var.emplace(interp, Obj(""));
    save_perm_var.emplace(interp, Obj(0));

    // 4. Size and colours; transient and modal through show() below.
    tk::set_window_size(interp, dlg, 900, 560);
    tk::set_least_window_size(interp, dlg, 640, 400);
    interp.call({"wm", "resizable", dlg, 1, 1});
    interp.call({dlg, "configure", "-background", Obj(C_BG)});

    // 5. The paned window with its two panes.
    const std::string paned = child("paned");
    interp.call({"panedwindow", paned, "-orient", "horizontal", "-background", Obj(C_BG), "-sashwidth", 5,
                 "-sashrelief", "flat", "-opaqueresize", 1, "-borderwidth", 0});
    interp.call({"pack", paned, "-fill", "both", "-expand", 1, "-padx", 10, "-pady", 10});
    const std::string left = paned + ".left";
    interp.call({"frame", left, "-background", Obj(C_SURFACE), "-highlightbackground", Obj(C_BORDER),
                 "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    interp.call({paned, "add", left, "-width", 350, "-minsize", 280, "-stretch", "never"});
    const std::string right = paned + ".right";
    interp.call({"frame", right, "-background", Obj(C_SURFACE), "-highlightbackground", Obj(C_BORDER),
                 "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    interp.call({paned, "add", right, "-minsize", 200, "-stretch", "always"});

    // The panes only create and pack widgets; the rows come from show_rows, which is used again
    // after a wider search.
    build_left(left, request.geo_info);
    build_right(right, request.cluster_size);
    show_rows(build_poi_rows(_poi_list, _session_names));
    // The names offered while typing are read once here, so _on_custom_typing filters a list in
    // memory and does not query the store at each key.
    _ac_names = cache_->all_custom_poi_names();

    bind_events();
    window_->show();
    // The preview needs the real size of its frame, which Tk knows only after the window has been
    // laid out; the short delay gives it time for that.
    interp.after(150ms, *alive_, [this] { _fit_image(); });
    interp.after(300ms, *alive_, [this] { _poll_overpass(); });
}

POIChooserDialog::~POIChooserDialog() = default;

void POIChooserDialog::wait()
{
    // `result` is to be read after this returns. finish() sets it before closing the window, so an
    // answer given in the dialog is already there.
    window_->wait();
}

bool POIChooserDialog::is_open() const
{
    return window_ && window_->is_open();
}

const std::string& POIChooserDialog::path() const noexcept
{
    return window_->path();
}

std::string POIChooserDialog::child(std::string_view name) const
{
    return window_->path() + "." + std::string{name};
}

bool POIChooserDialog::ended() const
{
    // Either sign is enough: `result` is set a moment before the window closes, and a window can
    // also go away without any answer. Handlers test this first, so a second click or a late timer
    // cannot replace the first answer.
    return result.has_value() || !is_open();
}

// Builds the left pane from top to bottom: the location block, the list, and a bottom container
// that holds either the button row or the name panel. Both panels are created here, but only the
// button row is packed; _on_select swaps them later.
void POIChooserDialog::build_left(const std::string& pane, const std::optional<GeoInfo>& geo_info)
{
    auto& tk = *interp_;
    const std::string body = pane + ".body";
    tk.call({"frame", body, "-background", Obj(C_SURFACE)});
    tk.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", 10, "-pady", 10});

    // A heading with its accent rule.
    auto heading = [&tk](const std::string& parent, const std::string& name, std::string_view text) {
        // The widget paths come from `name`, with "_rule" added for the line below the text, so
        // two headings under one parent need different names.
        tk.call({"label", parent + "." + name, "-text", Obj(text), "-font", tk::font(UI_FONT, 8, Weight::bold),
                 "-foreground", Obj(C_ACCENT), "-background", Obj(C_SURFACE), "-anchor", "w"});
        tk.call({"pack", parent + "." + name, "-fill", "x"});
        tk.call({"frame", parent + "." + name + "_rule", "-background", Obj(C_ACCENT), "-height", 2});
        tk.call({"pack", parent + "." + name + "_rule", "-fill", "x", "-pady", pad(2, 5)});
    };

    // 6.1 The location block.
    if (geo_info) {
        const std::pair<const char*, const std::string*> fields[] = {{"Country", &geo_info->country},
                                                                      {"State", &geo_info->state},
                                                                      {"City", &geo_info->city},
                                                                      {"Area", &geo_info->sublocation}};
        // With all four fields empty the whole block is left out, so no heading stands over
        // nothing.
        const bool any = std::any_of(std::begin(fields), std::end(fields),
                                     [](const auto& field) { return !field.second->empty(); });
        if (any) {
            const std::string block = body + ".location";
            tk.call({"frame", block, "-background", Obj(C_SURFACE)});
            tk.call({"pack", block, "-fill", "x", "-pady", pad(0, 8)});
            heading(block, "heading", "LOCATION");
            int line_no = 0;
            for (const auto& [label, value] : fields) {
                if (value->empty()) {
                    continue;
                }
                // The number grows only for fields that are shown: with just Country and City
                // filled in, the rows are line0 and line1.
                const std::string line = block + ".line" + std::to_string(line_no++);
                tk.call({"frame", line, "-background", Obj(C_SURFACE)});
                tk.call({"pack", line, "-fill", "x", "-pady", 1});
                tk.call({"label", line + ".name", "-text", std::string{label} + ":", "-width", 9, "-anchor", "w",
                         "-font", tk::font(UI_FONT, 9), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE)});
                tk.call({"label", line + ".value", "-text", *value, "-anchor", "w",
                         "-font", tk::font(UI_FONT, 9, Weight::bold), "-foreground", Obj(C_TEXT),
                         "-background", Obj(C_SURFACE)});
                tk.call({"pack", line + ".name", "-side", "left"});
                tk.call({"pack", line + ".value", "-side", "left"});
            }
        }
    }

    // 6.2 - 6.3 The list under its heading. The bottom container is packed first from the bottom
    // so the list takes only the height left over.
    heading(body, "select", "SELECT POI");
    _bottom_container = body + ".bottom";
    tk.call({"frame", _bottom_container, "-background", Obj(C_SURFACE), "-height", 80});
    // With propagation off the container keeps its 80 pixels whichever panel is in it. Otherwise
    // it would take the height of its content, and the list above would jump at each swap.
    tk.call({"pack", "propagate", _bottom_container, 0});
    tk.call({"pack", _bottom_container, "-side", "bottom", "-fill", "x"});

    const std::string list_frame = body + ".list";
    tk.call({"frame", list_frame, "-background", Obj(C_LOG_BG), "-highlightbackground", Obj(C_BORDER),
             "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    tk.call({"pack", list_frame, "-fill", "both", "-expand", 1, "-pady", pad(0, 6)});
    listbox = list_frame + ".rows";
    const std::string scroll = list_frame + ".scroll";
    // With -exportselection 0 the chosen row stays selected when another widget, such as the name
    // entry, takes the selection. With the Tk default, marking text in the entry would clear the
    // row that _ok reads.
    tk.call({"listbox", listbox, "-font", tk::font(UI_FONT, 10), "-selectmode", "single", "-background",
             Obj(C_LOG_BG), "-foreground", Obj(C_TEXT), "-selectbackground", Obj(C_ACCENT), "-selectforeground",
             "#ffffff", "-borderwidth", 0, "-highlightthickness", 0, "-activestyle", "none", "-exportselection", 0,
             "-yscrollcommand", Obj::list({Obj(scroll), Obj("set")})});
    tk.call({"ttk::scrollbar", scroll, "-orient", "vertical", "-command", Obj::list({Obj(listbox), Obj("yview")})});
    tk.call({"pack", scroll, "-side", "right", "-fill", "y"});
    tk.call({"pack", listbox, "-side", "left", "-fill", "both", "-expand", 1, "-padx", 2, "-pady", 2});
    tk::ToolTip::attach(tk, listbox,
                        lines_of({"Select a POI from the list, or choose", "'Add your own...' to enter a custom name.",
                                  "'Save empty POI' permanently marks this location",
                                  "as having no POI (won't ask again).", "Items with + are from this session.",
                                  "Right-click + items to remove them."}));

    // 6.5 The button row.
    _btn_frame = _bottom_container + ".buttons";
    tk.call({"frame", _btn_frame, "-background", Obj(C_SURFACE)});
    tk.call({"pack", _btn_frame, "-fill", "x", "-pady", pad(4, 0)});
    ok_btn = _btn_frame + ".ok";
    skip_btn = _btn_frame + ".skip";
    _search5x_btn = _btn_frame + ".wider";
    tk.call({"button", ok_btn, "-text", "OK", "-font", tk::font(UI_FONT, 10, Weight::bold), "-background",
             Obj(C_ACCENT), "-foreground", "#ffffff", "-activebackground", Obj(C_ACCENT_HOVER), "-activeforeground",
             "#ffffff", "-padx", 20, "-pady", 6, "-borderwidth", 0, "-cursor", "hand2", "-command",
             tk.command(window_->path(), [this] { _ok(); })});
    tk.call({"button", skip_btn, "-text", "Skip", "-font", tk::font(UI_FONT, 10), "-background", Obj(C_BORDER),
             "-foreground", Obj(C_TEXT_DIM), "-activebackground", Obj(C_SKIP), "-activeforeground", "#ffffff",
             "-padx", 16, "-pady", 6, "-borderwidth", 0, "-cursor", "hand2", "-command",
             tk.command(window_->path(), [this] { _skip(); })});
    tk.call({"button", _search5x_btn, "-text", "Update with 250m", "-font", tk::font(UI_FONT, 9), "-background",
             Obj(C_WARN), "-foreground", "#ffffff", "-activebackground", "#d4a830", "-activeforeground", "#ffffff",
             "-padx", 12, "-pady", 6, "-borderwidth", 0, "-cursor", "hand2", "-command",
             tk.command(window_->path(), [this] { _search_wider(); })});
    tk.call({"pack", ok_btn, "-side", "left", "-padx", pad(0, 6)});
    tk.call({"pack", skip_btn, "-side", "left", "-padx", pad(0, 6)});
    tk.call({"pack", _search5x_btn, "-side", "left"});
    tk::ToolTip::attach(tk, ok_btn, lines_of({"Confirm the selected POI and write it",
                                              "to all images in this location cluster."}));
    tk::ToolTip::attach(tk, skip_btn,
                        lines_of({"Skip this location without writing a POI.",
                                  "This skip applies only to the current session.",
                                  "Use 'Save empty POI' in the list to permanently",
                                  "mark this location as having no POI."}));
    tk::ToolTip::attach(tk, _search5x_btn,
                        lines_of({"Search for POIs in a wider 250m radius",
                                  "using the Overpass API (online). Useful when",
                                  "the default search found no results."}));

    // 6.6 The name panel, not shown at first.
    _custom_frame = _bottom_container + ".custom";
    // Created but not packed: name_panel_shown reads the packing itself to tell whether the user
    // is typing a name, so packing this frame is what switches the dialog to that mode.
    tk.call({"frame", _custom_frame, "-background", Obj(C_SURFACE)});
    tk.call({"label", _custom_frame + ".label", "-text", "Name:", "-font", tk::font(UI_FONT, 9), "-foreground",
             Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE), "-anchor", "w"});
    tk.call({"pack", _custom_frame + ".label", "-fill", "x"});
    const std::string entry_row = _custom_frame + ".entryrow";
    tk.call({"frame", entry_row, "-background", Obj(C_SURFACE)});
    tk.call({"pack", entry_row, "-fill", "x", "-pady", pad(2, 4)});
    custom_entry = entry_row + ".entry";
    tk.call({"entry", custom_entry, "-textvariable", custom_var->name(), "-font", tk::font(UI_FONT, 10),
             "-background", Obj(C_INPUT_BG), "-foreground", Obj(C_TEXT), "-insertbackground", Obj(C_TEXT),
             "-borderwidth", 1, "-relief", "solid"});
    tk.call({"pack", custom_entry, "-fill", "x"});
    _ac_listbox = entry_row + ".suggestions";
    // Not packed until something matches. The height of 4 is only a start value; _on_custom_typing
    // sets it to the number of matches.
    tk.call({"listbox", _ac_listbox, "-font", tk::font(UI_FONT, 9), "-height", 4, "-background", Obj(C_SURFACE),
             "-foreground", Obj(C_TEXT), "-selectbackground", Obj(C_ACCENT), "-selectforeground", "#ffffff",
             "-borderwidth", 1, "-relief", "solid", "-highlightthickness", 0, "-activestyle", "none",
             "-exportselection", 0});
    const std::string check_row = _custom_frame + ".checkrow";
    tk.call({"frame", check_row, "-background", Obj(C_SURFACE)});
    tk.call({"pack", check_row, "-fill", "x"});
    save_perm_check = check_row + ".permanent";
    tk.call({"checkbutton", save_perm_check, "-text", "Save permanently", "-variable", save_perm_var->name(),
             "-font", tk::font(UI_FONT, 8), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE),
             "-selectcolor", Obj(C_INPUT_BG), "-activebackground", Obj(C_SURFACE), "-activeforeground",
             Obj(C_TEXT)});
    tk.call({"pack", save_perm_check, "-side", "left"});
    save_btn = check_row + ".save";
    tk.call({"button", save_btn, "-text", "Save", "-font", tk::font(UI_FONT, 9, Weight::bold), "-background",
             Obj(C_ACCENT), "-foreground", "#ffffff", "-activebackground", Obj(C_ACCENT_HOVER), "-activeforeground",
             "#ffffff", "-padx", 14, "-pady", 3, "-borderwidth", 0, "-cursor", "hand2", "-command",
             tk.command(window_->path(), [this] { _save_custom(); })});
    tk.call({"pack", save_btn, "-side", "right"});
    tk::ToolTip::attach(tk, save_perm_check,
                        lines_of({"When checked, this custom POI is saved permanently",
                                  "to the database and will be auto-selected for future",
                                  "images at this location. Otherwise it's remembered",
                                  "only for the current session."}));
    tk::ToolTip::attach(tk, save_btn, "Save the custom POI name you entered.");
}

// Creates the preview, the photo details and the pause row, then packs them in another order:
// pause row, details, preview. The packer hands out space in that order, so in a small window the
// preview gives way first.
void POIChooserDialog::build_right(const std::string& pane, int cluster_size)
{
    auto& tk = *interp_;
    // 7.1 The preview.
    _right_frame = pane + ".preview";
    tk.call({"frame", _right_frame, "-background", Obj(C_SURFACE)});
    _preview_canvas = _right_frame + ".canvas";
    tk.call({"canvas", _preview_canvas, "-background", Obj(C_SURFACE), "-highlightthickness", 0});
    tk.call({"pack", _preview_canvas, "-fill", "both", "-expand", 1});
    if (!_filepaths.empty()) {
        // This only decodes the photo. Drawing waits for _fit_image, since the frame has no size
        // yet.
        _load_image(_filepaths.front());
    }

    // 7.2 The photo information.
    const std::string info = pane + ".info";
    tk.call({"frame", info, "-background", Obj(C_SURFACE)});
    // A single photo gets no counter, so `_counter_label` stays empty and _navigate has to test it
    // before use.
    if (cluster_size > 1) {
        _counter_label = info + ".counter";
        tk.call({"label", *_counter_label, "-text", fmt::format("Image 1 of {}", cluster_size), "-font",
                 tk::font(UI_FONT, 9, Weight::bold), "-foreground", Obj(C_ACCENT), "-background", Obj(C_SURFACE),
                 "-anchor", "w"});
        tk.call({"pack", *_counter_label, "-fill", "x"});
    }
    _filepath_label = info + ".path";
    tk.call({"label", _filepath_label, "-text", _filepaths.empty() ? std::string{} : _filepaths.front(), "-font",
             tk::font(UI_FONT, 7), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE), "-anchor", "w",
             "-justify", "left", "-wraplength", 500});
    tk.call({"pack", _filepath_label, "-fill", "x"});
    const std::string gps = info + ".gps";
    // Five decimals are a step of about one metre in latitude, fine enough to tell neighbouring
    // places apart.
    tk.call({"label", gps, "-text", fmt::format("GPS: {:.5f}, {:.5f}", _lat, _lon), "-font", tk::font(UI_FONT, 8),
             "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE), "-anchor", "w"});
    tk.call({"pack", gps, "-fill", "x"});

    // 7.3 The pause row. The bottom rows are packed from the bottom so the preview takes the rest.
    if (pause_flag_) {
        // Without a pause event there is nothing to toggle, so the row is left out and
        // `_dlg_pause_btn` stays empty.
        const std::string row = pane + ".pause";
        tk.call({"frame", row, "-background", Obj(C_SURFACE)});
        _dlg_pause_btn = row + ".button";
        tk.call({"button", *_dlg_pause_btn, "-text", "Pause processing", "-font", tk::font(UI_FONT, 8),
                 "-background", "#3a7bd5", "-foreground", "#ffffff", "-activebackground", "#2e6bc4",
                 "-activeforeground", "#ffffff", "-padx", 12, "-pady", 3, "-borderwidth", 0, "-cursor", "hand2",
                 "-command", tk.command(window_->path(), [this] { _toggle_pause_from_dlg(); })});
        tk.call({"pack", *_dlg_pause_btn, "-side", "right"});
        tk.call({"pack", row, "-side", "bottom", "-fill", "x", "-padx", 8, "-pady", pad(0, 6)});
        tk::ToolTip::attach(tk, *_dlg_pause_btn,
                            lines_of({"Pause the processing pipeline.", "The POI dialog stays open."}));
    }
    // Packed from the bottom after the pause row, so it stands directly above that row.
    tk.call({"pack", info, "-side", "bottom", "-fill", "x", "-padx", 8, "-pady", pad(0, 6)});
    tk.call({"pack", _right_frame, "-side", "top", "-fill", "both", "-expand", 1, "-padx", 6, "-pady", 6});
}

// Replaces the whole content: the list rows, the matching names and the index of the first session
// row come from one `PoiRows` and must change together. The earlier selection is lost and row 0 is
// selected. Tk raises <<ListboxSelect>> for the user's own choices only, so _on_select does not
// run from here.
void POIChooserDialog::show_rows(const PoiRows& rows)
{
    auto& tk = *interp_;
    tk.call({listbox, "delete", 0, "end"});
    for (const auto& text : rows.texts) {
        tk.call({listbox, "insert", "end", text});
    }
    _poi_names = rows.names;
    _session_start_idx = rows.session_start_idx;
    tk.call({listbox, "selection", "clear", 0, "end"});
    tk.call({listbox, "selection", "set", 0});
}

void POIChooserDialog::bind_events()
{
    auto& tk = *interp_;
    const std::string& dlg = window_->path();
    // Closing the window by its frame counts as Skip, as Escape does, so the caller gets a
    // definite answer instead of an empty `result`.
    window_->on_close_request([this] { _skip(); });
    tk.on_event(dlg, "<Escape>", [this](const tk::CommandArgs&) { _skip(); });
    // Return in the name entry is Save alone: one binding decides, so an empty name warns once
    // and a saved one does not go on to OK.
    tk.on_event(
        dlg, "<Return>",
        [this](const tk::CommandArgs& args) {
            // A binding on the toplevel also fires for keys pressed in its children, so %W is
            // needed to learn which widget had the focus.
            if (args.size() > 0 && args.str(0) == custom_entry) {
                _save_custom();
            } else {
                _ok();
            }
        },
        {"%W"});
    tk.on_event(custom_entry, "<Down>", [this](const tk::CommandArgs&) {
        // Down moves into the suggestions only while they are on screen; otherwise the focus would
        // go to a list the user cannot see.
        if (interp_->call({"winfo", "ismapped", _ac_listbox}) == "1") {
            interp_->call({"focus", _ac_listbox});
        }
    });
    tk.on_event(listbox, "<<ListboxSelect>>", [this](const tk::CommandArgs&) {
        // Each list drops the other's selection. As neither exports its selection, Tk would not do
        // this by itself, and two rows could look chosen at once.
        clear_selection(_ac_listbox);
        _on_select();
    });
    tk.on_event(_ac_listbox, "<<ListboxSelect>>", [this](const tk::CommandArgs&) {
        clear_selection(listbox);
        _on_ac_select();
    });
    // Not stopped: the dialog's Return (OK, which is Save while the name panel shows) follows.
    tk.on_event(_ac_listbox, "<Return>", [this](const tk::CommandArgs&) { _on_ac_select(); });
    custom_var->on_write([this] { _on_custom_typing(); });

    // The preview.
    tk.on_event(_right_frame, "<Configure>", [this](const tk::CommandArgs&) { _on_preview_resize(); });
    // With one photo there is nowhere to go, so neither clicks nor arrow keys are bound.
    if (_filepaths.size() > 1) {
        tk.on_event(
            _preview_canvas, "<Button-1>",
            [this](const tk::CommandArgs& args) { _on_canvas_click(static_cast<int>(args.integer(0))); }, {"%x"});
        tk.on_event(dlg, "<Left>", [this](const tk::CommandArgs&) { _navigate(-1); });
        tk.on_event(dlg, "<Right>", [this](const tk::CommandArgs&) { _navigate(1); });
    }
    tk.on_event(
        listbox, "<Button-3>",
        [this](const tk::CommandArgs& args) {
            // The first number is relative to the list, as its "nearest" command needs; the other
            // two are screen coordinates, as the menu needs.
            _on_right_click(static_cast<int>(args.integer(0)), static_cast<int>(args.integer(1)),
                            static_cast<int>(args.integer(2)));
        },
        {"%y", "%X", "%Y"});
}

// The one place where `result` is set. The answer goes in before the close, because closing can
// release wait() and the caller then reads `result`. Callers return straight after this.
void POIChooserDialog::finish(std::string answer)
{
    result = std::move(answer);
    window_->close();
}

// Merges the candidates of the background query into the open list, once. It asks again every 500
// ms until the query is done, and stops for good after the merge or once the dialog has ended.
void POIChooserDialog::_poll_overpass()
{
    if (_overpass_added || ended()) {
        return;
    }
    // The result is read only after the event is set, since until then the query may still be
    // writing it.
    if (!overpass_bg_->done.is_set()) {
        interp_->after(500ms, *alive_, [this] { _poll_overpass(); });
        return;
    }
    const auto kept = new_late_candidates(_poi_names, overpass_bg_->result);
    if (!kept.empty()) {
        auto& tk = *interp_;
        // Late candidates go directly above the row for an own name. If that row is missing, find
        // gives the end and they are appended.
        const auto custom = std::find(_poi_names.begin(), _poi_names.end(), std::optional<std::string>{POI_CUSTOM_ROW});
        const int at = static_cast<int>(custom - _poi_names.begin());
        const std::string selected = tk.call({listbox, "curselection"});
        int position = at;
        for (const auto& candidate : kept) {
            // The row and its name go in at the same index, and `position` moves on so the
            // candidates keep their order: with the own-name row at 5, two of them land at 5 and 6
            // and that row moves to 7.
            tk.call({listbox, "insert", position, candidate_row_text(candidate)});
            _poi_names.insert(_poi_names.begin() + position, candidate.name);
            // Kept here as well, because a wider search rebuilds the rows from `_poi_list` and
            // would otherwise lose them.
            _poi_list.push_back(candidate);
            ++position;
        }
        const int added = static_cast<int>(kept.size());
        // The session rows stand below the insertion point and move down with it: a start of 7
        // becomes 9 after two insertions. _on_right_click relies on this index.
        _session_start_idx += added;
        if (!selected.empty()) {
            int row = std::stoi(selected);
            // The user's choice must stay on the same entry, not on the same number: with
            // insertions at 5, a selected row 6 becomes 8 after two of them, while row 3 stays 3.
            if (row >= at) {
                row += added;
            }
            tk.call({listbox, "selection", "clear", 0, "end"});
            tk.call({listbox, "selection", "set", row});
        }
    }
    _overpass_added = true;
}

// Turns the current state into an answer. An open name panel means save the typed name; no usable
// row means skip; the row without a name stores an empty POI and answers `POI_SKIP_PERMANENT`; any
// other row answers with its name.
void POIChooserDialog::_ok()
{
    if (ended()) {
        return;
    }
    // While a name is being typed OK saves it: a picked suggestion has taken the list's selection.
    if (name_panel_shown()) {
        _save_custom();
        return;
    }
    const auto selected = selected_row(listbox);
    if (!selected) {
        _skip();
        return;
    }
    const auto row = static_cast<std::size_t>(*selected);
    // A row beyond the known names has no meaning, so it is treated like no selection instead of
    // being read out of range.
    if (row >= _poi_names.size()) {
        _skip();
        return;
    }
    const auto chosen = _poi_names[row];
    if (chosen && *chosen == POI_CUSTOM_ROW) {
        _save_custom();
        return;
    }
    // An entry without a value in `_poi_names` stands for "no POI here", which is different from
    // the skip of _skip: this one is written to the store.
    if (!chosen) {
        try {
            // Stored before the answer is given: if the write fails, the error is logged, the
            // dialog stays open and the user can choose again, so `POI_SKIP_PERMANENT` is returned
            // only after a write that did not throw.
            cache_->add_custom_poi(_lat, _lon, "", 25.0, true);
        } catch (...) {
            const auto [message, kind] = describe(std::current_exception());
            log().error("POI dialog: could not store the empty POI at {:.5f},{:.5f}: {} ({})", _lat, _lon, message, kind);
            return;
        }
        finish(std::string{POI_SKIP_PERMANENT});
        return;
    }
    finish(*chosen);
}

// Shared by the Skip button, Escape, the window's close request and an OK without a usable row.
// Nothing is written to the store.
void POIChooserDialog::_skip()
{
    if (ended()) {
        return;
    }
    finish(std::string{POI_SKIP});
}

void POIChooserDialog::_save_custom()
{
    if (ended()) {
        return;
    }
    // Trimming makes a name of blanks count as empty: the user gets the warning and the dialog
    // stays open.
    const std::string name = platform::trimmed(custom_var->str());
    if (name.empty()) {
        dialogs_->show_warning(window_->path(), "Empty name", "Please enter a POI name.");
        return;
    }
    // Only a ticked box writes to the store, and it does so before the answer is given; a failed
    // write leaves the dialog open with the typed text in place. Without the tick the name reaches
    // the caller through `result` alone.
    if (save_perm_var->boolean()) {
        try {
            cache_->add_custom_poi(_lat, _lon, name, 25.0, true);
        } catch (...) {
            const auto [message, kind] = describe(std::current_exception());
            log().error("POI dialog: could not store the custom POI \"{}\": {} ({})", name, message, kind);
            return;
        }
    }
    finish(name);
}

void POIChooserDialog::_on_right_click(int y, int x_root, int y_root)
{
    if (ended()) {
        return;
    }
    auto& tk = *interp_;
    // "nearest" gives the closest row even for a click below the last one, and -1 for an empty
    // list, which the next test turns away.
    const int idx = std::stoi(tk.call({listbox, "nearest", y}));
    // Only rows from `_session_start_idx` on can be removed; a click on a candidate above them
    // opens no menu.
    if (idx < 0 || idx < _session_start_idx || static_cast<std::size_t>(idx) >= _poi_names.size()) {
        return;
    }
    const auto name = _poi_names[static_cast<std::size_t>(idx)];
    if (!name || *name == POI_CUSTOM_ROW) {
        return;
    }
    tk.call({listbox, "selection", "clear", 0, "end"});
    tk.call({listbox, "selection", "set", idx});

    row_menu = child("rowmenu");
    // The menu reuses one fixed path, and Tk refuses to create a widget whose path exists, so the
    // one from the last right-click has to go first.
    if (tk.exists(row_menu)) {
        tk.call({"destroy", row_menu});
    }
    tk.call({"menu", row_menu, "-tearoff", 0});
    tk.call({row_menu, "add", "command", "-label", "Remove \"" + *name + "\"", "-command",
             tk.command(row_menu, [this, idx, removed = *name] { _remove_session_poi(idx, removed); })});
    tk::popup_menu(tk, row_menu, x_root, y_root);
}

// Takes a session name out of four places: the list row, `_poi_names`, `_session_names` and the
// session list the request pointed to. Row 0 is selected afterwards, since the selected row has
// just gone.
void POIChooserDialog::_remove_session_poi(int idx, const std::string& name)
{
    if (ended() || idx < 0 || static_cast<std::size_t>(idx) >= _poi_names.size()) {
        return;
    }
    auto& tk = *interp_;
    // Both erasures use the same index, so each later row still matches its name.
    tk.call({listbox, "delete", idx});
    _poi_names.erase(_poi_names.begin() + idx);
    // Keeps the index within the list. With six rows and a single session row at 5, removal leaves
    // five rows and an index of 5, one past the end, so no row passes the test in _on_right_click.
    _session_start_idx = std::min(_session_start_idx, static_cast<int>(_poi_names.size()));
    // Needed besides the row itself, because _apply_wider_results rebuilds the list from
    // `_session_names` and would bring the name back.
    const auto first = std::find(_session_names.begin(), _session_names.end(), name);
    if (first != _session_names.end()) {
        _session_names.erase(first);
    }
    // This list lies outside the dialog and may be absent. Erasing here makes the removal last
    // after the dialog has closed.
    if (_session_pois != nullptr) {
        std::erase_if(*_session_pois, [&name](const SessionPoi& entry) { return entry.name == name; });
    }
    tk.call({listbox, "selection", "clear", 0, "end"});
    tk.call({listbox, "selection", "set", 0});
}

bool POIChooserDialog::name_panel_shown() const
{
    // "pack slaves" lists the children now packed in the container, so the answer comes from the
    // screen state and no separate flag can drift from it.
    const auto shown = tk::Obj(interp_->call_obj({"pack", "slaves", _bottom_container})).elements();
    return std::find(shown.begin(), shown.end(), _custom_frame) != shown.end();
}

std::optional<int> POIChooserDialog::selected_row(const std::string& list) const
{
    // Both lists allow one selected row at most, so the reply is either empty or a single number
    // that stoi can read.
    const std::string selected = interp_->call({list, "curselection"});
    if (selected.empty()) {
        return std::nullopt;
    }
    return std::stoi(selected);
}

void POIChooserDialog::clear_selection(const std::string& list)
{
    // A change made by the program raises no <<ListboxSelect>>, so the two handlers that clear
    // each other's list do not call each other in a loop.
    interp_->call({list, "selection", "clear", 0, "end"});
}

// ---- wider search ----

void POIChooserDialog::_search_wider()
{
    // The search has two steps: the local store is asked here on the Tk thread, then a worker
    // thread queries Overpass. The rows change only at the end, in _apply_wider_results.
    if (ended()) {
        return;
    }
    auto& tk = *interp_;
    const int max_radius = static_cast<int>(S.number("overpass_max_search_radius_m"));
    // The radius used last is remembered in `_wider_radius`, so each click starts from the
    // previous one; the setting gives the upper limit.
    const int radius = next_wider_radius(_wider_radius, max_radius);
    _wider_radius = radius;
    // Disabled until _apply_wider_results sets it again, so two searches cannot run at the same
    // time.
    tk.call({_search5x_btn, "configure", "-state", "disabled", "-text", fmt::format("Searching {}m...", radius)});
    // The store lookup below blocks this thread, so the new caption has to be drawn now or it
    // would appear only after the lookup.
    tk.call({"update", "idletasks"});

    std::set<std::string> existing;
    for (const auto& candidate : _poi_list) {
        existing.insert(candidate.name);
    }
    int new_count = 0;
    if (cache_ != nullptr) {
        try {
            for (const auto& hit : cache_->lookup_geonames(_lat, _lon, radius, 20)) {
                // The insert tests and records in one go: it reports true only for a name not seen
                // before, so repeated hits are added once.
                if (existing.insert(hit.name).second) {
                    // A hit 180 metres away is labelled "OSM (180m)". It goes into `_poi_list`
                    // only; its row appears when the list is rebuilt.
                    _poi_list.push_back({hit.name, fmt::format("OSM ({}m)", hit.distance_m)});
                    ++new_count;
                }
            }
        } catch (...) {
            // The offline step is a bonus: what it added stays, the online step still runs.
        }
    }

    // The thread reaches the dialog only through posts that carry the dialog's liveness, so an
    // answer that comes after the dialog has closed is dropped.
    const tk::Poster poster = tk.poster();
    const tk::Liveness alive = *alive_;
    OverpassQueryOptions options;
    options.radius_m = radius;
    options.force_all_endpoints = true;
    options.country_code = _country_code;
    options.status_callback = [this, poster, alive](const std::string& msg) {
        // The text is cut to 30 characters so the button does not grow with long messages. The
        // closure runs on the Tk thread, where the widget may be touched.
        poster.post(alive, [this, text = platform::first_characters(msg, 30)] {
            if (!ended()) {
                interp_->call({_search5x_btn, "configure", "-text", text});
            }
        });
    };
    // The worker gets its inputs by value and uses `this` only inside posted closures, so it never
    // reads the dialog's members from its own thread. The pool is passed as a pointer and has to
    // outlive the search.
    _search_thread.emplace("Wider search", [this, poster, alive, pool = pool_, lat = _lat, lon = _lon,
                                            options = std::move(options), existing = std::move(existing), new_count,
                                            radius] {
        std::vector<OverpassPoi> found;
        try {
            // If this throws, `found` stays empty and the result is posted all the same.
            found = query_overpass_pois(*pool, lat, lon, options);
        } catch (...) {
            const auto [message, kind] = describe(std::current_exception());
            log().error("Wider search failed: {} ({})", message, kind);
        }
        // Always applied, so the button comes back and the offline additions show.
        poster.post(alive, [this, found = std::move(found), existing, new_count, radius] {
            _apply_wider_results(found, existing, new_count, radius);
        });
    });
}

// Runs on the Tk thread at the end of a wider search. `new_count` arrives with the number of
// offline hits and is raised by the online ones, so the button reflects both steps.
void POIChooserDialog::_apply_wider_results(const std::vector<OverpassPoi>& wider_pois,
                                            std::set<std::string> existing_names, int new_count, int radius)
{
    if (ended()) {
        return;
    }
    // Late background candidates merged during the search are candidates too.
    for (const auto& candidate : _poi_list) {
        existing_names.insert(candidate.name);
    }
    for (const auto& poi : wider_pois) {
        // Names already listed are passed over, and so are repeats within the answer itself, since
        // each accepted name joins the set.
        if (existing_names.insert(poi.name).second) {
            _poi_list.push_back({poi.name, poi.type});
            ++new_count;
        }
    }
    // An answer that holds only known names raises no warning; it is logged only when neither step
    // brought anything.
    if (wider_pois.empty() && new_count == 0) {
        log().warn(wider_search_empty_warning(_lat, _lon, radius));
    }
    show_rows(build_poi_rows(_poi_list, _session_names));
    const int max_radius = static_cast<int>(S.number("overpass_max_search_radius_m"));
    const auto button = wider_button_after(new_count, radius, max_radius);
    interp_->call({_search5x_btn, "configure", "-text", button.text, "-state", button.enabled ? "normal" : "disabled"});
}

// ---- preview ----

void POIChooserDialog::_load_image(const std::string& filepath)
{
    // Cleared first, so a failed load leaves no image and _fit_image does not draw the previous
    // photo under the new path.
    _original_image.reset();
    try {
        // The photo is reduced to screen size once and kept, so a resize can scale from memory
        // without reading the file again. The lower limit of 1 guards against a reported size of
        // zero.
        _original_image = suite::shrink_photo(filepath, std::max(screen_w_, 1), {.height = std::max(screen_h_, 1)});
    } catch (const suite::ImageRefused&) {
        // Not a damaged photo (a format not decoded here, or too large to decode): nothing to show.
    } catch (...) {
        suite::clear_image_errors();
        _flag_corrupt(filepath);
    }
}

// Scales the loaded photo to the present size of its frame and redraws the canvas. It is called
// after the first layout, after each resize and after a change of photo, and does nothing without
// an image.
void POIChooserDialog::_fit_image()
{
    if (ended() || !_original_image) {
        return;
    }
    auto& tk = *interp_;
    tk.call({"update", "idletasks"});
    // Handling idle tasks can run other callbacks, so the dialog may have ended in the meantime.
    if (ended()) {
        return;
    }
    const int w = std::stoi(tk.call({"winfo", "width", _right_frame}));
    const int h = std::stoi(tk.call({"winfo", "height", _right_frame}));
    // Before its layout a Tk widget reports a size of 1 by 1. Below 20 pixels there is nothing
    // useful to draw, and the box computed below could become negative.
    if (w < 20 || h < 20) {
        return;
    }
    // The 4 pixels leave a margin of 2 on each side: a frame of 500 by 400 gives a box of 496 by
    // 396.
    const auto [fit_w, fit_h] = fit_within(_original_image->width(), _original_image->height(), w - 4, h - 4);
    try {
        // The pixels are made before the canvas is cleared, so a failure here leaves the earlier
        // drawing in place.
        _photo->put(filmstrip_pixels(*_original_image, fit_w, fit_h).view());
    } catch (const vips::VError&) {
        suite::clear_image_errors();
        return;
    }
    // This removes the arrows along with the photo, so they are drawn again afterwards, which also
    // puts them on top.
    tk.call({_preview_canvas, "delete", "all"});
    tk.call({_preview_canvas, "create", "image", w / 2, h / 2, "-image", _photo->name(), "-anchor", "center"});
    _draw_nav_arrows(w, h);
}

void POIChooserDialog::_draw_nav_arrows(int w, int h)
{
    auto& tk = *interp_;
    for (const auto& id : _nav_arrow_ids) {
        tk.call({_preview_canvas, "delete", id});  // an id that is gone is ignored by the canvas
    }
    _nav_arrow_ids.clear();
    if (_filepaths.size() <= 1) {
        return;
    }
    const int arrow_y = h / 2;
    const Obj font = tk::font(UI_FONT, 28, Weight::bold);
    auto arrow = [&](std::string_view glyph, int x) {
        // A black copy one pixel lower and to the right comes first and the white glyph lies over
        // it, so the arrow stays visible on light and dark photos.
        _nav_arrow_ids.push_back(tk.call({_preview_canvas, "create", "text", x + 1, arrow_y + 1, "-text", Obj(glyph),
                                          "-font", font, "-fill", "#000000", "-anchor", "center"}));
        _nav_arrow_ids.push_back(tk.call({_preview_canvas, "create", "text", x, arrow_y, "-text", Obj(glyph),
                                          "-font", font, "-fill", "#ffffff", "-anchor", "center"}));
    };
    // An arrow is shown only where a photo follows in that direction: of three photos the first
    // has the right arrow, the second both, the last the left one.
    if (_current_idx > 0) {
        arrow("\u276E", 31);
    }
    if (_current_idx < static_cast<int>(_filepaths.size()) - 1) {
        arrow("\u276F", w - 31);
    }
}

void POIChooserDialog::_navigate(int direction)
{
    if (ended()) {
        return;
    }
    const int new_idx = _current_idx + direction;
    // The ends do not wrap around: a step before the first or past the last photo changes nothing.
    if (new_idx < 0 || new_idx >= static_cast<int>(_filepaths.size())) {
        return;
    }
    // Set before the redraw, because _draw_nav_arrows decides from this index which arrows to
    // show.
    _current_idx = new_idx;
    const std::string& filepath = _filepaths[static_cast<std::size_t>(new_idx)];
    _load_image(filepath);
    _fit_image();
    auto& tk = *interp_;
    if (_counter_label) {
        tk.call({*_counter_label, "configure", "-text", fmt::format("Image {} of {}", new_idx + 1, _filepaths.size())});
    }
    tk.call({_filepath_label, "configure", "-text", filepath});
    tk::set_window_title(tk, window_->path(), photo_title(filepath));
}

void POIChooserDialog::_on_canvas_click(int x)
{
    if (ended()) {
        return;
    }
    // The width is asked at each click, since the user can drag the sash or resize the window; a
    // direction of 0 means the click changes nothing.
    const int w = std::stoi(interp_->call({"winfo", "width", _preview_canvas}));
    if (const int direction = click_direction(x, w); direction != 0) {
        _navigate(direction);
    }
}

void POIChooserDialog::_on_preview_resize()
{
    if (ended()) {
        return;
    }
    // Dragging an edge sends a stream of size events. Each one cancels the pending redraw and
    // starts a new 50 ms wait, so the costly scaling runs once the size has settled.
    if (_resize_after_id) {
        interp_->cancel_after(*_resize_after_id);
    }
    _resize_after_id = interp_->after(50ms, *alive_, [this] { _fit_image(); });
}

// ---- name entry and pause ----

void POIChooserDialog::_on_select()
{
    // Swaps the two panels in the bottom container: the own-name row brings up the name panel in
    // place of the buttons, any other row brings the buttons back. What was typed stays in
    // `custom_var` when the panel is hidden.
    if (ended()) {
        return;
    }
    const auto selected = selected_row(listbox);
    if (!selected) {
        return;
    }
    auto& tk = *interp_;
    const auto row = static_cast<std::size_t>(*selected);
    // The row for "no POI" holds an empty optional, which compares unequal here, so it counts as
    // an ordinary row and needs no test of its own.
    const bool custom = row < _poi_names.size() && _poi_names[row] == std::optional<std::string>{POI_CUSTOM_ROW};
    if (custom) {
        tk.call({"pack", "forget", _btn_frame});
        tk.call({"pack", _custom_frame, "-fill", "x"});
        tk.call({"focus", custom_entry});
        // A click on the list focuses the list after this handler: take the focus back then.
        interp_->after(0ms, *alive_, [this] {
            // Tested again, because by the time this runs the dialog may have ended or another row
            // may have hidden the entry.
            if (!ended() && name_panel_shown()) {
                interp_->call({"focus", custom_entry});
            }
        });
    } else {
        tk.call({"pack", "forget", _custom_frame});
        tk.call({"pack", _btn_frame, "-fill", "x", "-pady", pad(4, 0)});
    }
}

void POIChooserDialog::_on_custom_typing()
{
    if (ended()) {
        return;
    }
    auto& tk = *interp_;
    const auto matches = match_suggestions(_ac_names, custom_var->str());
    // Without a match the suggestions leave the screen, which also stops the Down key from moving
    // into them.
    if (matches.empty()) {
        tk.call({"pack", "forget", _ac_listbox});
        return;
    }
    tk.call({_ac_listbox, "delete", 0, "end"});
    for (const auto& name : matches) {
        // The two leading blanks are only an indent; _on_ac_select trims them off before the name
        // goes into the entry.
        tk.call({_ac_listbox, "insert", "end", "  " + name});
    }
    // One line per match, so the list has no blank rows. Tk would read a height of 0 as "fit the
    // content", but the empty case has already returned.
    tk.call({_ac_listbox, "configure", "-height", static_cast<int>(matches.size())});
    // Placed straight after the entry, so it opens just below the text being typed.
    tk.call({"pack", _ac_listbox, "-fill", "x", "-after", custom_entry});
}

void POIChooserDialog::_on_ac_select()
{
    if (ended()) {
        return;
    }
    const auto selected = selected_row(_ac_listbox);
    if (!selected) {
        return;
    }
    auto& tk = *interp_;
    // Writing the variable sets off _on_custom_typing, which can show the suggestions again for
    // the completed name. Hiding them therefore has to come after this line.
    custom_var->set(Obj(platform::trimmed(tk.call({_ac_listbox, "get", *selected}))));
    if (ended()) {
        return;
    }
    tk.call({"pack", "forget", _ac_listbox});
    tk.call({"focus", custom_entry});
    // The cursor goes behind the inserted name, so the user can go on typing or press Return to
    // save it.
    tk.call({custom_entry, "icursor", "end"});
}

void POIChooserDialog::_toggle_pause_from_dlg()
{
    if (ended() || !pause_flag_ || !_dlg_pause_btn) {
        return;
    }
    // A set event means the run is paused, and the button names the opposite action. The event is
    // shared with the code that runs the photos, so the change takes effect outside the dialog
    // while the dialog stays open.
    if (pause_flag_->is_set()) {
        pause_flag_->clear();
        interp_->call({*_dlg_pause_btn, "configure", "-text", "Pause processing", "-background", "#3a7bd5"});
    } else {
        pause_flag_->set();
        interp_->call({*_dlg_pause_btn, "configure", "-text", "Resume processing", "-background", Obj(C_WARN)});
    }
}

} // namespace ortelo::ui
