#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ortelo/windows/location_rows.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/photo_image.hpp"
#include "tk/variable.hpp"

namespace ortelo::windows {

// What the location data window works with; tests replace the parts.
struct LocationWindowServices {
    tk::Dialogs* dialogs = nullptr;         // its boxes (tk::TkDialogs in the program)
    std::function<bool()> find_exiftool{};  // looks for ExifTool; empty: init_exiftool
};

// The location data window of one photo in the root window "." of its own interpreter: preview,
// file name, GPS line and path; the eight fields with their IPTC/XMP mismatch marks; Save and
// Close. Reads the photo when built; a Save applies the rows the user edited to the photo as it is
// then (read again just before the write: another program may have changed it), and writes nothing
// when no row was edited. Runs on the Tk thread; ExifTool runs there too, without the write lock
// (nothing else of the program runs in this mode).
class LocationDataWindow {
public:
    // Builds the window for the file `filepath` (absolute): looks for ExifTool (none: the window and
    // the error box "Error" say "exiftool not found!" and where to set or get it, then "." is
    // destroyed and no field is built), reads the
    // photo (a failed read: the warning "Read error" and empty fields) and builds the widgets.
    LocationDataWindow(tk::Interp& interp, std::string filepath, LocationWindowServices services);

    LocationDataWindow(const LocationDataWindow&) = delete;
    LocationDataWindow& operator=(const LocationDataWindow&) = delete;

    // Returns whether the window was built (ExifTool was found).
    [[nodiscard]] bool built() const noexcept { return built_; }

    // Writes the user's edits (location_edits) to the photo as a read made just before finds it,
    // in one ExifTool run, and says how it went on the status line, wrapped to its width
    // ("✓ Saved successfully", "⚠ {reply}", "✗ Error: {message}"; with no edit to write, what was
    // not saved and why, and no ExifTool run); a saved photo's imagecache.db row is deleted.
    // When called: the Save button.
    void _save();

    std::array<std::optional<tk::Variable>, LOCATION_FIELDS.size()> field_vars;  // each row's text
    std::string _desc_text;   // the Description's text editor
    std::string status_lbl;   // the status line
    std::string save_btn;     // "Save"
    std::string close_btn;    // "Close"
    std::optional<std::string> preview_lbl;  // the 80 x 80 preview, when the photo could be decoded
    std::optional<std::string> gps_lbl;      // "GPS: {lat}, {lon}", when both are known
    std::vector<std::string> mismatch_marks; // the "⚠" labels, top to bottom

private:
    // Says in the window and in its error box that no ExifTool was found, then destroys ".".
    void tell_exiftool_missing();
    // Reads the photo through ExifTool; a failure shows "Read error" and gives an empty object.
    [[nodiscard]] nlohmann::json read_photo();
    // Builds the header: preview, file name, GPS line, path.
    void build_header(const LocationView& view);
    // Builds the field rows from `view`.
    void build_fields(const LocationView& view);
    // Builds the status line and the two buttons.
    void build_bottom();
    // Returns what the user leaves in each row beside what it showed at opening.
    [[nodiscard]] std::array<LocationRowEdit, LOCATION_FIELDS.size()> edits() const;
    // Returns the text row `i` shows now.
    [[nodiscard]] std::string row_text(std::size_t i) const;
    // Returns the photo's object of a read made now (location_now_args); throws std::runtime_error
    // with ExifTool's reason when it gives none, or what _et_run throws.
    [[nodiscard]] nlohmann::json read_now() const;
    // Shows `text` in `colour` on the status line.
    void show_status(const std::string& text, std::string_view colour);

    tk::Interp* interp_;
    std::string filepath_;
    LocationWindowServices services_;
    bool built_ = false;
    std::optional<tk::PhotoImage> preview_;
    std::array<std::string, LOCATION_FIELDS.size()> opened_text_{};  // each row's text as its editor gave it at opening
    std::array<std::vector<std::string>, LOCATION_FIELDS.size()> opened_items_{};  // the lists read
};

// "show-location": opens the location data window of `filepath` on an interpreter of its own
// with Tk's own boxes and returns 0 once it is closed. Throws tk::TclError "Tk could not start: …"
// without a display.
int show_location_data_window(const std::string& filepath);

} // namespace ortelo::windows
