/*
 * Turns one photo's location tags into rows to show, and the user's edits of those rows into an
 * ExifTool argument list. The functions only build arguments and convert answers; running ExifTool
 * is left to the caller. The order of calls is location_read_args, then read_location_view on the
 * answer; for a save, location_edits, then location_now_args, then location_save_args on that
 * second answer. Views and edits are matched to LOCATION_FIELDS by index, so all of them depend on
 * its row order.
 */
#include "ortelo/windows/location_rows.hpp"

#include <algorithm>
#include <iterator>

#include "platform/text.hpp"
#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "suite/exiftool/structure_text.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"

namespace ortelo::windows {
namespace {

constexpr std::string_view GPS_LATITUDE = "GPS:GPSLatitude";
constexpr std::string_view GPS_LONGITUDE = "GPS:GPSLongitude";
constexpr std::string_view RATING_LABEL = "Rating";
constexpr std::string_view POI_LABEL = "POI";
// location_save_args reaches the POI field by this index, while location_edits finds it by label;
// the assertion below stops the build when the two come apart, as after a row is put in above it.
constexpr std::size_t POI_ROW = 4;
static_assert(LOCATION_FIELDS[POI_ROW].label == POI_LABEL);
// The POI row's structures: the flat name is one field of each entry.
constexpr std::string_view LOCATION_SHOWN_TAG = "XMP-iptcExt:LocationShown";

// Returns whether the tag is an IPTC tag.
bool is_iptc(std::string_view tag) noexcept
{
    return tag.starts_with("IPTC:");
}

// Returns the value as it is written to `tag`: cut to its byte limit for IPTC.
std::string value_for(std::string_view tag, std::string_view value)
{
    return is_iptc(tag) ? suite::cut_for_iptc(tag, value).text : std::string(value);
}

// Returns the tag a value is written to: a language alternative gets its default language only,
// so the photo's other languages stay.
std::string write_tag(std::string_view tag)
{
    return tag == "XMP-dc:Description" ? std::string(tag) + "-x-default" : std::string(tag);
}

} // namespace

suite::ExiftoolArgs location_read_args(const std::string& filepath)
{
    suite::ExiftoolArgs args;
    // "-G1" puts the group before each key of the answer, which is how read_location_view tells
    // "IPTC:City" from "XMP-photoshop:City"; without it both would come as "City".
    args.option("-json").option("-G1").option("-charset").option("utf8");
    for (const auto& field : LOCATION_FIELDS) {
        args.option("-" + std::string(field.first_tag));
        if (!field.second_tag.empty()) {
            args.option("-" + std::string(field.second_tag));
        }
    }
    args.option("-" + std::string(GPS_LATITUDE)).option("-" + std::string(GPS_LONGITUDE));
    args.option("-IPTC:CodedCharacterSet");
    args.file(filepath);
    return args;
}

LocationView read_location_view(nlohmann::json object)
{
    // Has to run before the first tag_text, because it changes the object in place and every later
    // lookup reads from it.
    suite::read_unmarked_iptc_as_written(object);
    LocationView view;
    for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
        const auto& field = LOCATION_FIELDS[i];
        auto& row = view.rows[i];
        std::string first = suite::tag_text(object, field.first_tag);
        if (field.label == RATING_LABEL && suite::finite_number(first) == 0.0) {
            first.clear();  // no rating
        }
        const std::string second = field.second_tag.empty() ? std::string{} : suite::tag_text(object, field.second_tag);
        if (field.label == KEYWORDS_LABEL) {
            // The lists are compared by position. With equal counts and an IPTC keyword that is
            // the cut form of its XMP twin, the XMP list is shown without a mark; with IPTC {a, b}
            // and XMP {a} the counts differ, so the IPTC list is shown with one.
            const auto iptc = suite::tag_list(object, field.first_tag);
            const auto xmp = suite::tag_list(object, field.second_tag);
            // The XMP keywords when IPTC holds none or holds them cut, item by item.
            const bool cut_twins = iptc.size() == xmp.size() &&
                                   std::equal(iptc.begin(), iptc.end(), xmp.begin(), [&](const auto& a, const auto& b) {
                                       return suite::longer_twin(field.first_tag, a, b) == b;
                                   });
            row.items = iptc.empty() || cut_twins ? xmp : iptc;
            row.shown = suite::joined_items(row.items);
            if (!iptc.empty() && !xmp.empty() && !cut_twins) {
                row.mismatch = "IPTC/XMP mismatch!\nIPTC: " + first + "\nXMP: " + second;
            }
            continue;
        }
        row.shown = is_iptc(field.first_tag) ? std::string{suite::longer_twin(field.first_tag, first, second)}
                                             : (first.empty() ? second : first);
        if (!first.empty() && !second.empty() && !suite::iptc_in_step(field.first_tag, first, second)) {
            row.mismatch = "IPTC/XMP mismatch!\nIPTC: " + first + "\nXMP: " + second;
        }
    }
    view.latitude = suite::tag_text(object, GPS_LATITUDE);
    view.longitude = suite::tag_text(object, GPS_LONGITUDE);
    return view;
}

std::vector<std::string> typed_keywords(std::string_view text, const std::vector<std::string>& shown)
{
    // With "Washington, D.C." shown and the text "Washington, D.C., Paris", the first round
    // matches 16 characters, finds the comma at 16 and goes on at 17; the second matches no shown
    // keyword and takes "Paris" up to the end.
    std::vector<std::string> keywords;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t begin = text.find_first_not_of(platform::ASCII_BLANKS, start);
        if (begin == std::string_view::npos) {
            break;
        }
        // The longest keyword shown that stands whole here, up to the next comma or the end.
        std::string_view whole;
        for (const auto& keyword : shown) {
            if (keyword.size() > whole.size() && text.substr(begin).starts_with(keyword)) {
                // Only a comma or the end may follow, blanks aside: a shown "Paris" is not matched
                // in "Paris Nord", which is then split at commas like other typed text.
                const std::size_t after = text.find_first_not_of(platform::ASCII_BLANKS, begin + keyword.size());
                if (after == std::string_view::npos || text[after] == ',') {
                    whole = keyword;
                }
            }
        }
        const std::size_t from = begin + whole.size();
        const std::size_t comma = text.find(',', from);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::string piece = whole.empty() ? platform::trimmed(text.substr(begin, end - begin)) : std::string{whole};
        if (!piece.empty()) {
            keywords.push_back(std::move(piece));
        }
        // Without a further comma, end is text.size(), so start goes one past it and the loop
        // ends.
        start = end + 1;
    }
    return keywords;
}

LocationEdits location_edits(const std::array<LocationRowEdit, LOCATION_FIELDS.size()>& rows)
{
    LocationEdits edits;
    for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
        const auto& field = LOCATION_FIELDS[i];
        const auto& row = rows[i];
        if (!row.edited()) {
            continue;  // not written, whatever the photo holds now
        }
        // Only what the user typed is trimmed.
        const std::string value = platform::trimmed(row.text);
        if (value.empty()) {
            edits.emptied = true;  // an emptied field is left as the photo has it
            continue;
        }
        if (field.label == POI_LABEL) {
            // Kept apart from the assignments because its form depends on the structures the photo
            // holds at the save, which only location_save_args gets to see.
            edits.poi = value;
            continue;
        }
        if (field.label == KEYWORDS_LABEL) {
            const auto typed = typed_keywords(value, row.items);
            if (typed.empty()) {
                edits.emptied = true;  // commas and blanks only: as emptied
                continue;
            }
            const auto absent_from = [](const std::vector<std::string>& list) {
                return [&list](const std::string& k) { return std::find(list.begin(), list.end(), k) == list.end(); };
            };
            // With items {A, B} and typed {B, C}, removed is {A} and added is {C}, while B is not
            // touched. A change of order alone gives two empty lists and so no assignment.
            std::vector<std::string> removed;
            std::vector<std::string> added;
            std::copy_if(row.items.begin(), row.items.end(), std::back_inserter(removed), absent_from(typed));
            std::copy_if(typed.begin(), typed.end(), std::back_inserter(added), absent_from(row.items));
            for (const auto tag : {field.second_tag, field.first_tag}) {
                for (const auto& keyword : removed) {
                    // A removed keyword is cut for IPTC too: ExifTool takes out a list item only
                    // when the value is equal, and the IPTC copy can hold no more than the cut
                    // text.
                    edits.assignments.push_back({std::string(tag), value_for(tag, keyword), "-="});
                }
                for (const auto& keyword : added) {
                    edits.assignments.push_back({std::string(tag), value_for(tag, keyword), "-="});
                    edits.assignments.push_back({std::string(tag), value_for(tag, keyword), "+="});
                }
            }
            continue;
        }
        edits.assignments.push_back({std::string(field.first_tag), value_for(field.first_tag, value)});
        if (!field.second_tag.empty()) {
            edits.assignments.push_back({write_tag(field.second_tag), value});
        }
    }
    return edits;
}

suite::ExiftoolArgs location_now_args(const std::string& filepath)
{
    suite::ExiftoolArgs args;
    // "-struct" brings LocationShown as nested entries instead of flattened lists, so
    // location_save_args can change one name and write the rest back.
    args.option("-json").option("-G1").option("-struct").option("-" + std::string{LOCATION_SHOWN_TAG});
    args.option(std::string{suite::IPTC_PRESENCE_OPTION}).option("-IPTC:all");
    args.file(filepath);
    return args;
}

suite::ExiftoolArgs location_save_args(const LocationEdits& edits, const nlohmann::json& now,
                                       const std::string& filepath)
{
    suite::ExiftoolArgs args;
    // Edits of the POI and Rating alone assign XMP tags only; the photo's IPTC is then neither
    // converted nor marked.
    const bool iptc = std::any_of(edits.assignments.begin(), edits.assignments.end(),
                                  [](const LocationAssignment& a) { return is_iptc(a.tag); });
    if (iptc) {
        suite::add_iptc_utf8_conversion(args, {filepath}, suite::DigestCare::keep);
    }
    args.option("-overwrite_original").option("-charset").option("utf8");
    if (iptc) {
        suite::mark_iptc_utf8(args);
        // Each IPTC value written equals its XMP twin; the photo was read just before.
        suite::keep_iptc_digest(args, suite::iptc_before(now));
    }
    for (const auto& assignment : edits.assignments) {
        args.assign(assignment.tag, assignment.value, assignment.op);
    }
    if (edits.poi) {
        const auto shown = now.find(LOCATION_SHOWN_TAG);
        // A single entry may come as a bare object and is wrapped into a list below. A missing tag
        // leaves entries null, which fails both tests and leads to the flat tag.
        nlohmann::ordered_json entries = shown == now.end() ? nlohmann::ordered_json{} : nlohmann::ordered_json(*shown);
        if (entries.is_object()) {
            entries = nlohmann::ordered_json::array({entries});
        }
        if (entries.is_array() && !entries.empty() && entries.front().is_object()) {
            // The first entry's name in its default language; every other field and entry as it is.
            entries.front()["LocationName"] = *edits.poi;
            args.assign(LOCATION_SHOWN_TAG, suite::structure_text(entries));
        } else {
            args.assign(LOCATION_FIELDS[POI_ROW].first_tag, *edits.poi);
        }
    }
    args.file(filepath);
    return args;
}

} // namespace ortelo::windows
