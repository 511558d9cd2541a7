#pragma once

#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/grouped_fields.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tagmend {

// One field that a photo holds twice: its name, its IPTC tag and its XMP tag (ExifTool names
// with their family-1 group).
struct FieldSpec {
    std::string_view name;
    std::string_view iptc_tag;
    std::string_view xmp_tag;
};

// The six field pairs, in the order of reads, writes and change records.
inline constexpr std::array<FieldSpec, 6> FIELD_MAP{{
    {"Country", "IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"},
    {"State", "IPTC:Province-State", "XMP-photoshop:State"},
    {"City", "IPTC:City", "XMP-photoshop:City"},
    {"Sublocation", "IPTC:Sub-location", "XMP-iptcCore:Location"},
    {"Description", "IPTC:Caption-Abstract", "XMP-dc:Description"},
    {"Keywords", "IPTC:Keywords", "XMP-dc:Subject"},
}};

// The name of the one list field.
inline constexpr std::string_view KEYWORDS_FIELD = "Keywords";

// Both copies of one field, each as the list of its items exactly as read: no item for a missing
// or empty field, one item for a text field, one per keyword for the keywords.
struct FieldPair {
    std::vector<std::string> iptc{};
    std::vector<std::string> xmp{};
};

// The field pairs of one photo.
struct FieldRecord {
    std::map<std::string, FieldPair> pairs{}; // field name -> pair; a missing name is an empty pair
    bool read_failed = false;                 // the photo could not be read: its fields are unknown
    std::string read_error{};                 // ExifTool's reason when it answered that it could not read it
    bool has_iptc = true;                     // false for HEIC/HEIF, which hold no IPTC
    bool iptc_found = true;                   // the photo held IPTC records when read (a current IPTC digest)

    // Returns the pair of a field (an empty pair when the record lacks it).
    [[nodiscard]] FieldPair pair(std::string_view name) const;
};

// What read_fields_batch returns: path text as given -> record.
using FieldData = std::map<std::string, FieldRecord>;

// One field a write changes: field name, the written side's old value, the value written and
// the direction, "XMP←IPTC" or "IPTC←XMP". Lists are shown with their items joined by ", ".
struct ChangeRecord {
    std::string field;
    std::string before;
    std::string written;
    std::string direction;

    // Returns whether two records hold the same texts.
    bool operator==(const ChangeRecord&) const = default;
};

// The items of a field side as one text, joined by ", ".
using suite::joined_items;

// Returns whether a photo has something to sync: it was read, it has an IPTC side and some pair
// is out of step. A pair is in step when its items are equal (exact, case-sensitive), or when
// each IPTC item is its XMP twin cut to the IPTC byte limit (suite::iptc_in_step), so a longer XMP
// value is never replaced by its cut copy and nothing is rewritten on every run.
[[nodiscard]] bool needs_sync(const FieldRecord& record);

// Returns the write that makes the pairs of one photo agree, with its change records; none and
// no records when every pair is in step (or the photo was not read, or has no IPTC side). A
// non-empty master value is written to the other side; an empty one is filled from the other
// side. Values going to IPTC are cut to their byte limits, and the change record then says
// "(cut to N bytes for IPTC)"; the description goes to XMP in its default language only. The
// keywords are cleared and then written item by item (blank items left out). A write that sets
// IPTC starts with the move of unmarked IPTC to UTF-8 (commands of their own) and marks the IPTC
// as UTF-8; every write keeps the IPTC digest. Throws std::invalid_argument for a path ExifTool
// cannot be given.
[[nodiscard]] std::pair<std::optional<suite::ExiftoolArgs>, std::vector<ChangeRecord>>
_build_sync_args(const std::string& filepath, const FieldRecord& fields, bool iptc_master = true);

// Writes one photo through the persistent process and judges ExifTool's summary. `fields` is what
// a read made ahead of the write found; another program may have saved the photo since, so the
// photo is read again just before the write and the write is planned from what it holds now.
// Success when ExifTool reports the file updated and no error (when it also printed a warning,
// only when the pairs read back in step); else (an "unchanged" file included: a differing pair
// was not written) failure with one record whose field text is the reason ("Timeout (exiftool
// restarted)", "exiftool: " + ExifTool's first warning or error line, else the start of its
// reply, "Error: the photo could not be read" with ExifTool's reason, or "Error: " + a message).
// Failure with no records when there is nothing to write: the photo's pairs are in step now.
[[nodiscard]] std::pair<bool, std::vector<ChangeRecord>> sync_file_batch(suite::ExiftoolBatch& et_batch,
                                                                         const std::string& filepath,
                                                                         const FieldRecord& fields,
                                                                         bool iptc_master = true);

} // namespace tagmend
