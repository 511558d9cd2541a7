#include "ortelo/windows/location_rows.hpp"

#include <algorithm>

#include "platform/text.hpp"
#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"

namespace ortelo::windows {
namespace {

constexpr std::string_view GPS_LATITUDE = "GPS:GPSLatitude";
constexpr std::string_view GPS_LONGITUDE = "GPS:GPSLongitude";
constexpr std::string_view RATING_LABEL = "Rating";

// Returns whether the tag is an IPTC tag.
bool is_iptc(std::string_view tag) noexcept
{
    return tag.starts_with("IPTC:");
}

// Returns the text split at commas, pieces trimmed, empty ones dropped.
std::vector<std::string> split_keywords(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        std::string piece = platform::trimmed(text.substr(start, end - start));
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
        start = end + 1;
    }
    return pieces;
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
    args.option("-json").option("-G1").option("-charset").option("utf8");
    for (const auto& field : LOCATION_FIELDS) {
        args.option("-" + std::string(field.first_tag));
        if (!field.second_tag.empty()) {
            args.option("-" + std::string(field.second_tag));
        }
    }
    args.option("-" + std::string(GPS_LATITUDE)).option("-" + std::string(GPS_LONGITUDE));
    args.option("-IPTC:CodedCharacterSet").option(std::string{suite::IPTC_PRESENCE_OPTION});
    args.file(filepath);
    return args;
}

LocationView read_location_view(nlohmann::json object)
{
    suite::read_unmarked_iptc_as_written(object);
    LocationView view;
    // An answer that holds nothing cannot tell: the digest is then kept as for a photo with IPTC.
    view.iptc_before = object.empty() ? suite::IptcBefore::present : suite::iptc_before(object);
    for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
        const auto& field = LOCATION_FIELDS[i];
        auto& row = view.rows[i];
        std::string first = suite::tag_text(object, field.first_tag);
        if (field.label == RATING_LABEL && suite::finite_number(first) == 0.0) {
            first.clear();  // no rating
        }
        const std::string second = field.second_tag.empty() ? std::string{} : suite::tag_text(object, field.second_tag);
        if (field.label == KEYWORDS_LABEL) {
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

std::vector<LocationAssignment> location_save_assignments(
    const std::array<LocationRowEdit, LOCATION_FIELDS.size()>& edits)
{
    std::vector<LocationAssignment> out;
    for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
        const auto& field = LOCATION_FIELDS[i];
        const auto& edit = edits[i];
        if (edit.text.empty()) {
            continue;  // an emptied field is left as the photo has it
        }
        if (field.label == KEYWORDS_LABEL) {
            // An untouched row writes the list it shows, so "Washington, D.C." stays one keyword.
            const auto keywords = edit.unchanged && !edit.items.empty() ? edit.items : split_keywords(edit.text);
            for (const auto& keyword : keywords) {
                out.push_back({std::string(field.second_tag), keyword});
            }
            for (const auto& keyword : keywords) {
                out.push_back({std::string(field.first_tag), value_for(field.first_tag, keyword)});
            }
            continue;
        }
        out.push_back({std::string(field.first_tag), value_for(field.first_tag, edit.text)});
        if (!field.second_tag.empty()) {
            out.push_back({write_tag(field.second_tag), edit.text});
        }
    }
    return out;
}

suite::ExiftoolArgs location_save_args(const std::vector<LocationAssignment>& assignments, const std::string& filepath,
                                       suite::IptcBefore before)
{
    suite::ExiftoolArgs args;
    const bool iptc = std::any_of(assignments.begin(), assignments.end(),
                                  [](const LocationAssignment& a) { return is_iptc(a.tag); });
    if (iptc) {
        suite::add_iptc_utf8_conversion(args, {filepath});
    }
    args.option("-overwrite_original").option("-charset").option("utf8");
    if (iptc) {
        suite::mark_iptc_utf8(args);
        suite::keep_iptc_digest(args, before);
    }
    for (const auto& assignment : assignments) {
        args.assign(assignment.tag, assignment.value);
    }
    args.file(filepath);
    return args;
}

} // namespace ortelo::windows
