#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortelo/core/geo_info.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/windows/store_window.hpp"
#include "tk/modal_window.hpp"
#include "tk/variable.hpp"

namespace ortelo::windows {

// Returns latitude and longitude with exactly 5 decimals, joined by ", " ("45.12345, -7.65432").
[[nodiscard]] std::string coordinate_text(double lat, double lon);

// Returns a custom POI's detail line: the coordinates, then "  |  " and the non-empty city, state
// and country of `place` joined by ", " when there are any.
[[nodiscard]] std::string detail_text(const CustomPoi& poi, const std::optional<GeoInfo>& place);

// Returns how many scroll units a wheel turn of `delta` moves the list: -floor(delta / 120), so
// 120 is one unit up (-1), -120 one unit down (1) and 60 none.
[[nodiscard]] int wheel_scroll_units(int delta) noexcept;

// The widgets of one listed custom POI.
struct EditorRow {
    std::string name_label;    // the POI's name
    std::string detail_label;  // two spaces and the detail line
    std::string edit_btn;      // "Edit"
    std::string del_btn;       // "Del"
};

// The modal "Custom Locations" window: the custom POIs the user saved (no-POI marks included) in
// a scrolled list with Edit and Del buttons. Each rename and delete is written to its own store at
// once and the list is rebuilt from the store after it; store errors are shown in an error box and
// leave the window open. The window holds the object until it is destroyed; everything runs on
// the Tk thread.
class CustomLocationsEditor final : public StoreWindow {
public:
    // File > Custom Locations...: opens the store, builds the window over `context.parent`, fills
    // the list and returns at once. A store that cannot be opened gives an error box and no
    // window (null). Throws tk::TclError when Tk refuses the window.
    static std::shared_ptr<CustomLocationsEditor> open(const StoreWindowContext& context);

    // Returns whether the Edit dialog is open.
    [[nodiscard]] bool edit_dialog_open() const { return edit_dlg_ && edit_dlg_->is_open(); }

    // Rebuilds the list from the store: the user-added custom POIs ordered by name without regard
    // to ASCII case, or "No custom locations saved yet." when there are none. A store error is
    // shown and leaves the rows built before it.
    void refresh();
    // Opens the modal "Edit Location Name" dialog over the editor for the row `poi_id` with the
    // name entry holding `current_name`, all selected.
    void edit_poi(std::int64_t poi_id, std::string current_name);
    // The Edit dialog's Save (and Return in its entry): a name empty after trimming does nothing;
    // otherwise renames the row, closes the dialog (the grab goes back to the editor) and rebuilds
    // the list. A store error is shown and leaves the dialog open.
    void save();
    // Asks "Delete \"{name}\"?"; on yes deletes the row and rebuilds the list. A store error is
    // shown and leaves the list as it was.
    void delete_poi(std::int64_t poi_id, std::string name);
    // Scrolls the list by wheel_scroll_units(`delta`).
    void _on_mousewheel(int delta);

    std::string canvas;        // the scrolled canvas
    std::string scroll_inner;  // the row container inside the canvas
    std::string close_btn;     // "Close"
    std::vector<EditorRow> rows;  // the listed rows, in list order
    std::string empty_label;      // "No custom locations saved yet." while shown, else ""
    std::optional<tk::Variable> name_var;  // the Edit dialog's name entry
    std::string name_entry;                // the Edit dialog's entry
    std::string save_btn;                  // the Edit dialog's "Save"
    std::string cancel_btn;                // the Edit dialog's "Cancel"

private:
    // Takes the opened store, builds the window and fills the list.
    CustomLocationsEditor(const StoreWindowContext& context, std::unique_ptr<GeoCache> store);
    // Makes the wheel (MouseWheel, buttons 4 and 5) over `widget` scroll the list.
    void take_wheel(const std::string& widget);
    // Builds one row for `poi` at position `index` of the list.
    void add_row(std::size_t index, const CustomPoi& poi);
    // Closes the Edit dialog when it is open.
    void close_edit_dialog() noexcept;

    std::string wheel_tag_;                      // the bind tag of the wheel bindings
    std::int64_t edit_id_ = 0;                   // the row the Edit dialog renames
    std::unique_ptr<tk::ModalWindow> edit_dlg_;  // the last Edit dialog, a child of the window
};

} // namespace ortelo::windows
