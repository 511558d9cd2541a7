#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/iptc_charset.hpp"

namespace ortelo::windows {

// One row of the location data window: its label and the tags it shows and writes ("GROUP:Name";
// the POI and Rating rows have one XMP tag and no second tag).
struct LocationField {
    std::string_view label;
    std::string_view first_tag;   // the IPTC copy, or the row's only tag
    std::string_view second_tag;  // the XMP copy, or "" for a row of one tag
};

// The eight rows, top to bottom.
inline constexpr std::array<LocationField, 8> LOCATION_FIELDS{{
    {"Country", "IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"},
    {"State/Province", "IPTC:Province-State", "XMP-photoshop:State"},
    {"City", "IPTC:City", "XMP-photoshop:City"},
    {"Sublocation", "IPTC:Sub-location", "XMP-iptcCore:Location"},
    {"POI", "XMP-iptcExt:LocationShownLocationName", ""},
    {"Description", "IPTC:Caption-Abstract", "XMP-dc:Description"},
    {"Keywords", "IPTC:Keywords", "XMP-dc:Subject"},
    {"Rating", "XMP-xmp:Rating", ""},
}};

// The label of the row whose value is a list.
inline constexpr std::string_view KEYWORDS_LABEL = "Keywords";

// What the window shows of one row after the read.
struct LocationRowValue {
    std::string shown;              // the first copy when it is not empty, else the second
    std::vector<std::string> items; // the list behind `shown` for the Keywords row
    std::string mismatch;           // the mark's tooltip text, or "" when the copies agree
};

// What the window shows of the photo: one value per row of LOCATION_FIELDS, and the GPS line's parts.
struct LocationView {
    std::array<LocationRowValue, LOCATION_FIELDS.size()> rows{};
    std::string latitude;   // as ExifTool prints it, "" when absent
    std::string longitude;
};

// Returns the read of one photo: "-json", "-G1", "-charset", "utf8", every tag of the rows, the
// GPS position, the IPTC character set, and the path (absolute and lexically normal).
[[nodiscard]] suite::ExiftoolArgs location_read_args(const std::string& filepath);

// Returns the view of the object ExifTool answered for the photo (an empty object: every row
// empty). Each tag is taken from its own group, so the IPTC and the XMP city are told apart; a row
// of two copies shows the IPTC one, or the XMP one where IPTC is empty or holds its cut twin
// (suite::longer_twin; keywords item by item), so a save never writes the cut text over the whole
// one; unmarked IPTC is read by suite::read_unmarked_iptc_as_written; a Rating of 0 shows empty; a
// mark is made when both copies hold a value and the IPTC copy is not the XMP one (cut to its
// IPTC byte limit counts as the same).
[[nodiscard]] LocationView read_location_view(nlohmann::json object);

// What the user leaves in one row when saving.
struct LocationRowEdit {
    std::string text;                // the row's text as the user leaves it
    std::string opened;              // the row's text as shown at opening
    std::vector<std::string> items;  // for the Keywords row: the list shown at opening

    // Returns whether the user changed the row's text.
    [[nodiscard]] bool edited() const noexcept { return text != opened; }
};

// One assignment of a save, in order.
struct LocationAssignment {
    std::string tag;       // "GROUP:Name"
    std::string value;
    std::string op = "=";  // "=", or for a keyword "-=" (taken out) and "+=" (added)

    // Compares every field.
    bool operator==(const LocationAssignment&) const = default;
};

// The user's edits of a save: only rows whose text the user changed, each value trimmed.
struct LocationEdits {
    std::vector<LocationAssignment> assignments;  // every edited row but the POI, in row order
    std::optional<std::string> poi;               // the edited POI row's name
    bool emptied = false;                         // a row was emptied: left as the photo holds it

    // Returns whether there is nothing to write.
    [[nodiscard]] bool empty() const noexcept { return assignments.empty() && !poi; }
};

// Returns the keywords of an edited Keywords text: each keyword of `shown` that still stands whole
// between commas is kept as it is (so "Washington, D.C." stays one keyword); the rest is split at
// commas, pieces trimmed, empty ones dropped.
[[nodiscard]] std::vector<std::string> typed_keywords(std::string_view text, const std::vector<std::string>& shown);

// Returns the edits of a save. A row left as shown gives nothing, nor does an emptied one (an
// emptied field is not cleared in the photo). An edited row of two copies gives the first tag (IPTC
// values cut to their byte limit), then the second with the whole value; the XMP description goes
// to its default language. The Keywords row gives what changed against the list shown: each
// keyword taken out ("-="), each added (taken out, then added: never doubled), first to the XMP
// copy, then to the IPTC copy; the photo's other keywords stay, also ones another program added.
[[nodiscard]] LocationEdits location_edits(const std::array<LocationRowEdit, LOCATION_FIELDS.size()>& rows);

// Returns the read made just before a save: "-json", "-G1", "-struct", the photo's
// XMP-iptcExt:LocationShown structures, its IPTC presence and values, and the path.
[[nodiscard]] suite::ExiftoolArgs location_now_args(const std::string& filepath);

// Returns the save's argument list for the photo as `now` (its object of the read made with
// location_now_args) holds it: the move of unmarked IPTC to UTF-8 when IPTC is assigned, then
// "-overwrite_original", "-charset", "utf8", the UTF-8 mark and the digest keeping
// (suite::keep_iptc_digest for the IPTC `now` shows), the assignments (each value exact), the POI
// (the first LocationShown entry's name changed, every other field and entry written back whole;
// a photo without one gets one) and the path. `edits` must not be empty.
[[nodiscard]] suite::ExiftoolArgs location_save_args(const LocationEdits& edits, const nlohmann::json& now,
                                                     const std::string& filepath);

} // namespace ortelo::windows
