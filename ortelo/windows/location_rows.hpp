#pragma once

#include <array>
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
    suite::IptcBefore iptc_before = suite::IptcBefore::present;  // whether the photo held IPTC records
};

// Returns the read of one photo: "-json", "-G1", "-charset", "utf8", every tag of the rows, the
// GPS position, the IPTC character set and presence, and the path (absolute and lexically normal).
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
    std::string text;                // the row's text, trimmed
    bool unchanged = false;          // the text is the one shown at opening
    std::vector<std::string> items;  // for the Keywords row: the list read at opening
};

// One assignment of a save, in order.
struct LocationAssignment {
    std::string tag;    // "GROUP:Name"
    std::string value;

    // Compares both fields.
    bool operator==(const LocationAssignment&) const = default;
};

// Returns the assignments of a save, row by row: nothing for an empty row; the first tag, then the
// second with the same value; for the Keywords row every keyword to the second tag, then every
// keyword to the first: the list read at opening when the text was left as shown, else the text
// split at commas (pieces trimmed, empty ones dropped). IPTC values are cut to their byte limit;
// the XMP description goes to its default language.
[[nodiscard]] std::vector<LocationAssignment> location_save_assignments(
    const std::array<LocationRowEdit, LOCATION_FIELDS.size()>& edits);

// Returns the save's argument list: the move of unmarked IPTC to UTF-8 when any IPTC is assigned,
// then "-overwrite_original", "-charset", "utf8", the UTF-8 mark and the digest keeping with IPTC
// values (suite::keep_iptc_digest for a photo whose IPTC was `before`), the assignments (each value
// exact) and the path.
[[nodiscard]] suite::ExiftoolArgs location_save_args(const std::vector<LocationAssignment>& assignments,
                                                     const std::string& filepath,
                                                     suite::IptcBefore before = suite::IptcBefore::present);

} // namespace ortelo::windows
