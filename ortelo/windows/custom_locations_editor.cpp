/*
 * Shows the saved custom locations in a scrolled list and lets the user rename or delete them. The
 * store is the only source of the list: a successful rename or delete writes to it first and then
 * calls refresh, which destroys the row widgets and builds them anew. Renaming goes through a
 * second modal window, whose target id and name variable are kept in members between edit_poi and
 * save. Scrolling rests on one private bind tag, which take_wheel adds to the canvas and to the
 * widgets placed in it.
 */
#include "ortelo/windows/custom_locations_editor.hpp"

#include <cmath>

#include <fmt/format.h>

#include "ortelo/core/palette.hpp"
#include "ortelo/windows/window_widgets.hpp"
#include "platform/text.hpp"
#include "tk/fonts.hpp"

namespace ortelo::windows {

using tk::Obj;

namespace {

// The wheel delta of one notch.
constexpr int WHEEL_NOTCH = 120;

// Returns the look of the rows' red Del button.
ButtonLook delete_look() noexcept
{
    return {C_ERROR, "#ffffff", "#c02838", "#ffffff"};
}

} // namespace

std::string coordinate_text(double lat, double lon)
{
    // Trailing zeros are kept, so 45.1 becomes "45.10000". fmt ignores the locale here, so the
    // decimal point stays a point and cannot be confused with the separating comma.
    return fmt::format("{:.5f}, {:.5f}", lat, lon);
}

// Empty parts are skipped before the separator is chosen, so no stray comma appears: city "Porto",
// empty state and country "Portugal" give "  |  Porto, Portugal" after the coordinates. A place
// whose three parts are all empty gives the coordinates alone, like no place at all.
std::string detail_text(const CustomPoi& poi, const std::optional<GeoInfo>& place)
{
    std::string text = coordinate_text(poi.lat, poi.lon);
    if (!place) {
        return text;
    }
    std::string where;
    for (const std::string* part : {&place->city, &place->state, &place->country}) {
        if (!part->empty()) {
            where += (where.empty() ? "" : ", ") + *part;
        }
    }
    if (!where.empty()) {
        text += "  |  " + where;
    }
    return text;
}

int wheel_scroll_units(int delta) noexcept
{
    // The floor rounds toward minus infinity, not toward zero, so the two directions differ for
    // partial notches: 60 gives floor(0.5) = 0 and no movement, while -60 gives floor(-0.5) = -1
    // and so 1 unit down. A delta of 240 gives -2.
    return -static_cast<int>(std::floor(static_cast<double>(delta) / WHEEL_NOTCH));
}

std::shared_ptr<CustomLocationsEditor> CustomLocationsEditor::open(const StoreWindowContext& context)
{
    auto store = open_window_store(context);
    if (!store) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it. hold_and_show needs the
    // finished shared_ptr and therefore runs after construction, not inside the constructor.
    std::shared_ptr<CustomLocationsEditor> editor(new CustomLocationsEditor(context, std::move(store)));
    hold_and_show(editor);
    return editor;
}

CustomLocationsEditor::CustomLocationsEditor(const StoreWindowContext& context, std::unique_ptr<GeoCache> store)
    : StoreWindow(context, std::move(store), ".customlocations", "Custom Locations", "700x450")
{
    auto& tk = *context_.interp;
    const std::string& win = window_->path();
    const std::string& body = body_;
    accent_heading(tk, body, "heading", "SAVED CUSTOM LOCATIONS", C_BG, 2, 10);

    // Close is packed from the bottom before the list, so the list takes only the height left over.
    close_btn = flat_button(tk, body + ".close", "Close", tk::font("Segoe UI", 10), secondary_look(), 20, 5,
                            [this] { close(); });
    tk.call({"pack", close_btn, "-side", "bottom", "-anchor", "e", "-pady", Obj::list({10, 0})});

    const std::string panel = body + ".list";
    tk.call({"frame", panel, "-background", Obj(C_SURFACE), "-highlightbackground", Obj(C_BORDER),
             "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    tk.call({"pack", panel, "-fill", "both", "-expand", 1});
    canvas = panel + ".canvas";
    const std::string bar = panel + ".bar";
    // Canvas and scrollbar are tied in both directions. Tk appends the visible range to the
    // canvas's command, as in "bar set 0.0 0.4", and the scrollbar appends its movement to "canvas
    // yview". Passing lists keeps each path a single word.
    tk.call({"canvas", canvas, "-background", Obj(C_SURFACE), "-highlightthickness", 0, "-yscrollcommand",
             Obj::list({bar, "set"})});
    tk.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", Obj::list({canvas, "yview"})});
    // The bar is packed before the canvas, so it claims its width first and the expanding canvas
    // gets what remains.
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"pack", canvas, "-side", "left", "-fill", "both", "-expand", 1});
    scroll_inner = canvas + ".rows";
    tk.call({"frame", scroll_inner, "-background", Obj(C_SURFACE)});
    // A canvas scrolls its items, not widgets packed into it, so the row frame is embedded as a
    // window item with its top left corner at 0,0.
    tk.call({canvas, "create", "window", 0, 0, "-window", scroll_inner, "-anchor", "nw"});

    // Bindings: the scroll region follows the rows; the pointer entering the list gives it the
    // keyboard focus; the wheel scrolls it.
    tk.on_event(scroll_inner, "<Configure>", [this](const tk::CommandArgs&) {
        // Configure fires whenever the row frame changes size, as after a refresh. The bounding
        // box of all items is then the new scroll region; without this step the region would keep
        // its old extent and added rows could not be reached.
        context_.interp->call({canvas, "configure", "-scrollregion", context_.interp->call_obj({canvas, "bbox", "all"})});
    });
    tk.on_event(canvas, "<Enter>", [this](const tk::CommandArgs&) { context_.interp->call({"focus", canvas}); });
    wheel_tag_ = tk.unique_name("CustomLocationsWheel");
    // Tk replaces %D with the wheel delta, which arrives as the first argument.
    tk.bind(wheel_tag_, "<MouseWheel>",
            tk.command(win, [this](const tk::CommandArgs& args) { _on_mousewheel(static_cast<int>(args.integer(0))); }),
            {"%D"});
    // X11 reports the wheel as presses of buttons 4 (up) and 5 (down) with no delta, so each press
    // is passed on as one full notch.
    tk.bind(wheel_tag_, "<Button-4>", tk.command(win, [this] { _on_mousewheel(WHEEL_NOTCH); }));
    tk.bind(wheel_tag_, "<Button-5>", tk.command(win, [this] { _on_mousewheel(-WHEEL_NOTCH); }));
    take_wheel(canvas);
    take_wheel(scroll_inner);
    // The list is filled last because refresh needs scroll_inner and wheel_tag_ to be set.
    refresh();
}

void CustomLocationsEditor::take_wheel(const std::string& widget)
{
    auto& tk = *context_.interp;
    // Setting bindtags replaces the whole list, so Tk's usual four tags (widget, class, toplevel,
    // all) are named again; leaving out the class would take away the widget's built-in behaviour.
    // Tk does not pass wheel events up to the parent, so each widget the pointer can be over needs
    // the tag itself.
    tk.call({"bindtags", widget,
             Obj::list({widget, tk.call({"winfo", "class", widget}), tk.call({"winfo", "toplevel", widget}), "all",
                        wheel_tag_})});
}

void CustomLocationsEditor::refresh()
{
    auto& tk = *context_.interp;
    // The children are taken from Tk rather than from `rows`, which also catches the separators,
    // the empty label and a row left half built by an error. They must go first, since the new
    // rows reuse the paths .row0, .sep0 and so on.
    for (const auto& child : tk.call_obj({"winfo", "children", scroll_inner}).elements()) {
        tk.call({"destroy", child});
    }
    rows.clear();
    empty_label.clear();
    try {
        const auto pois = store_->list_custom_pois(true);
        if (pois.empty()) {
            empty_label = scroll_inner + ".empty";
            tk.call({"label", empty_label, "-text", "No custom locations saved yet.", "-font",
                     tk::font("Segoe UI", 10), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE),
                     "-padx", 16, "-pady", 20});
            tk.call({"pack", empty_label});
            take_wheel(empty_label);
            return;
        }
        for (std::size_t index = 0; index < pois.size(); ++index) {
            add_row(index, pois[index]);
        }
    } catch (const tk::TclError&) {
        // This handler must stand before the catch-all, or a Tk failure would be shown to the user
        // as a store error.
        throw;
    } catch (...) {
        report_store_error(*context_.dialogs, path(), "Could not read the custom locations");
    }
}

void CustomLocationsEditor::add_row(std::size_t index, const CustomPoi& poi)
{
    auto& tk = *context_.interp;
    const std::string row = scroll_inner + ".row" + std::to_string(index);
    const std::string separator = scroll_inner + ".sep" + std::to_string(index);
    tk.call({"frame", row, "-background", Obj(C_SURFACE), "-padx", 12, "-pady", 4});
    tk.call({"pack", row, "-fill", "x"});
    tk.call({"frame", separator, "-height", 1, "-background", Obj(C_BORDER)});
    tk.call({"pack", separator, "-fill", "x"});

    // The lookup may throw when the row's frame and separator are already packed. Such a row is
    // not in `rows`, and the next refresh removes its widgets.
    const std::string detail = detail_text(poi, store_->lookup(poi.lat, poi.lon));
    const std::string info = row + ".info";
    tk.call({"frame", info, "-background", Obj(C_SURFACE)});
    tk.call({"pack", info, "-side", "left", "-fill", "both", "-expand", 1});
    EditorRow widgets{info + ".name", info + ".detail", row + ".edit", row + ".del"};
    tk.call({"label", widgets.name_label, "-text", poi.name, "-font", tk::font("Segoe UI", 10, tk::Weight::bold),
             "-foreground", Obj(C_TEXT), "-background", Obj(C_SURFACE)});
    tk.call({"label", widgets.detail_label, "-text", "  " + detail, "-font", tk::font("Segoe UI", 8), "-foreground",
             Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE)});
    tk.call({"pack", widgets.name_label, "-side", "left"});
    tk.call({"pack", widgets.detail_label, "-side", "left"});

    // Each button keeps the row's id and name as they were when the row was built.
    const std::int64_t id = poi.id;
    const std::string name = poi.name;
    flat_button(tk, widgets.edit_btn, "Edit", tk::font("Segoe UI", 8), primary_look(), 8, 2,
                [this, id, name] { edit_poi(id, name); });
    // Packing from the right works inward: Edit takes the right edge, Del lands to its left, and
    // the 4 pixels on Edit's left side part them.
    tk.call({"pack", widgets.edit_btn, "-side", "right", "-padx", Obj::list({4, 0})});
    flat_button(tk, widgets.del_btn, "Del", tk::font("Segoe UI", 8), delete_look(), 8, 2,
                [this, id, name] { delete_poi(id, name); });
    tk.call({"pack", widgets.del_btn, "-side", "right"});
    for (const std::string& widget : {row, separator, info, widgets.name_label, widgets.detail_label,
                                      widgets.edit_btn, widgets.del_btn}) {
        // Runs after the buttons exist, since bindtags can be set only on an existing widget.
        take_wheel(widget);
    }
    rows.push_back(std::move(widgets));
}

void CustomLocationsEditor::edit_poi(std::int64_t poi_id, std::string current_name)
{
    auto& tk = *context_.interp;
    // At most one Edit dialog is open at a time, because edit_id_ and name_var serve a single
    // dialog.
    close_edit_dialog();
    edit_id_ = poi_id;
    edit_dlg_ = std::make_unique<tk::ModalWindow>(tk, tk.unique_name(path() + ".edit"), path(),
                                                  "Edit Location Name");
    const std::string& dlg = edit_dlg_->path();
    tk.call({"wm", "geometry", dlg, "350x120"});
    tk.call({"wm", "resizable", dlg, 0, 0});
    tk.call({dlg, "configure", "-background", Obj(C_SURFACE)});

    const std::string body = dlg + ".body";
    tk.call({"frame", body, "-background", Obj(C_SURFACE), "-padx", 20, "-pady", 16});
    tk.call({"pack", body, "-fill", "both", "-expand", 1});
    tk.call({"label", body + ".label", "-text", "Location name:", "-font", tk::font("Segoe UI", 9), "-foreground",
             Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE)});
    tk.call({"pack", body + ".label", "-anchor", "w"});
    // emplace replaces the variable of an earlier dialog, so the entry starts from `current_name`
    // and not from text typed before.
    name_var.emplace(tk, Obj(current_name));
    name_entry = body + ".entry";
    tk.call({"entry", name_entry, "-textvariable", name_var->name(), "-font", tk::font("Segoe UI", 10), "-background",
             Obj(C_INPUT_BG), "-foreground", Obj(C_TEXT), "-insertbackground", Obj(C_TEXT), "-relief", "solid",
             "-borderwidth", 1, "-exportselection", 0});
    tk.call({"pack", name_entry, "-fill", "x", "-pady", Obj::list({4, 10})});
    // The name is selected so typing replaces it; the selection stays the entry's own, so opening
    // the dialog neither takes the desktop's selection nor loses its own to another program.
    tk.call({name_entry, "selection", "range", 0, "end"});
    tk.on_event(name_entry, "<Return>", [this](const tk::CommandArgs&) { save(); });

    const std::string buttons = body + ".buttons";
    tk.call({"frame", buttons, "-background", Obj(C_SURFACE)});
    tk.call({"pack", buttons, "-fill", "x"});
    save_btn = flat_button(tk, buttons + ".save", "Save", tk::font("Segoe UI", 9, tk::Weight::bold), primary_look(),
                           14, 3, [this] { save(); });
    tk.call({"pack", save_btn, "-side", "right"});
    cancel_btn = flat_button(tk, buttons + ".cancel", "Cancel", tk::font("Segoe UI", 9), secondary_look(), 14, 3,
                             [this] { close_edit_dialog(); });
    tk.call({"pack", cancel_btn, "-side", "right", "-padx", Obj::list({0, 6})});
    edit_dlg_->show(name_entry);
}

void CustomLocationsEditor::save()
{
    // Before the first edit_poi both name_var and edit_dlg_ are empty, so this check also guards
    // the dereferences below.
    if (!edit_dialog_open()) {
        return;
    }
    const std::string name = platform::trimmed(name_var->str());
    if (name.empty()) {
        return;
    }
    try {
        store_->rename_custom_poi(edit_id_, name);
    } catch (...) {
        // The box is given the dialog's path, not the editor's, as the dialog is the window in
        // front. Returning here keeps the typed text for another try.
        report_store_error(*context_.dialogs, edit_dlg_->path(), "Could not rename the location");
        return;
    }
    close_edit_dialog();
    refresh();
}

void CustomLocationsEditor::delete_poi(std::int64_t poi_id, std::string name)
{
    // The question names the row as it was when built, but the deletion goes by id, so two
    // locations with the same name are not mixed up.
    if (!context_.dialogs->ask_yes_no(path(), "Delete Location", "Delete \"" + name + "\"?")) {
        return;
    }
    try {
        store_->delete_custom_poi(poi_id);
    } catch (...) {
        report_store_error(*context_.dialogs, path(), "Could not delete the location");
        return;
    }
    refresh();
}

void CustomLocationsEditor::_on_mousewheel(int delta)
{
    const int units = wheel_scroll_units(delta);
    // Partial upward turns come out as 0 and are dropped; nothing is added up between events.
    if (units != 0) {
        context_.interp->call({canvas, "yview", "scroll", units, "units"});
    }
}

void CustomLocationsEditor::close_edit_dialog() noexcept
{
    if (edit_dlg_) {
        edit_dlg_->close();
    }
}

} // namespace ortelo::windows
