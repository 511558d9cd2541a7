/*
 * Builds the ExifTool arguments and time limit for a batch read and turns one JSON object of the
 * answer into a photo record. The arguments come first, with HEIC/HEIF photos in a run of their
 * own; meta_from_entry then reads the answer, and entry_is_corrupt judges that same object
 * together with the record made from it. The tags asked for and the tags read must stay in step,
 * since a tag not requested looks just like one the photo lacks. Nothing here keeps state between
 * calls.
 */
#include "vistaro/store/exiftool_entry.hpp"

#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/meta_text_fields.hpp"
#include "vistaro/store/keyword_key.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace vistaro {

namespace {

using nlohmann::json;

// Where the orientation, the capture date and ExifTool's error stand first; other groups after.
constexpr std::array<std::string_view, 1> ORIENTATION_GROUPS{"IFD0"};
constexpr std::array<std::string_view, 1> DATE_GROUPS{"ExifIFD"};
constexpr std::array<std::string_view, 1> ERROR_GROUPS{"ExifTool"};

// Returns the whole number of a text, cut toward zero; 0 when it holds none or one out of range.
int whole_number(const std::string& text)
{
    // Converting a double beyond the range of int is undefined, so such values become 0 before the
    // cast; "4.9" gives 4.
    const auto value = suite::finite_number(text);
    if (!value || std::fabs(*value) >= static_cast<double>(std::numeric_limits<int>::max())) {
        return 0;
    }
    return static_cast<int>(std::trunc(*value));
}

// Returns whether an orientation, printed or as a number, turns the picture by a quarter.
bool turns_a_quarter(const std::string& orientation)
{
    // The match is exact and case-sensitive, against both the numbers and ExifTool's printed
    // forms; an empty text counts as not turned.
    static const std::set<std::string> turning{"5", "6", "7", "8", "Mirror horizontal and rotate 270 CW",
                                               "Rotate 90 CW", "Mirror horizontal and rotate 90 CW", "Rotate 270 CW"};
    return turning.contains(orientation);
}

} // namespace

std::vector<std::string> batch_read_arguments(bool heif)
{
    std::vector<std::string> args{"-json", "-G1", heif ? "-fast" : "-fast2", "-ImageWidth", "-ImageHeight",
                                  "-Orientation"};
    // Both copies of the location fields and the description (read_meta_text_fields).
    for (const char* tag : {"-IPTC:Country-PrimaryLocationName", "-XMP-photoshop:Country", "-IPTC:Province-State",
                            "-XMP-photoshop:State", "-IPTC:City", "-XMP-photoshop:City", "-IPTC:Sub-location",
                            "-XMP-iptcCore:Location", "-IPTC:Caption-Abstract", "-XMP-dc:Description"}) {
        args.emplace_back(tag);
    }
    // The "#" suffix asks ExifTool for plain numbers instead of degrees and minutes as text;
    // "-Error" supplies the value entry_is_corrupt looks for.
    for (const char* tag : {"-XMP-iptcExt:LocationShownLocationName", "-IPTC:Keywords", "-XMP-dc:Subject",
                            "-XMP-xmp:Rating", "-EXIF:DateTimeOriginal", "-GPSLatitude#", "-GPSLongitude#",
                            "-GPSLatitudeRef#", "-GPSLongitudeRef#", "-XMP-xmp:Label", "-XMP-mwg-rs:RegionName",
                            "-Warning", "-Error"}) {
        args.emplace_back(tag);
    }
    return args;
}

std::chrono::milliseconds batch_read_timeout(std::size_t batch_size) noexcept
{
    // The two limits meet at 15 photos: 10 photos get 30 s, 100 photos get 200 s.
    return std::max<std::chrono::milliseconds>(std::chrono::seconds{30},
                                               std::chrono::seconds{2} * static_cast<long long>(batch_size));
}

bool is_heif_path(const std::string& path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string suffix = path.substr(dot);
    // Only ASCII letters are folded, so the result does not depend on the locale.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return suffix == ".heic" || suffix == ".heif";
}

suite::ImageMeta meta_from_entry(const json& entry, bool heif)
{
    using suite::grouped_text;
    using suite::OtherGroups;
    suite::ImageMeta meta;
    meta.w = whole_number(grouped_text(entry, suite::SIZE_GROUPS, "ImageWidth", OtherGroups::taken_last));
    meta.h = whole_number(grouped_text(entry, suite::SIZE_GROUPS, "ImageHeight", OtherGroups::taken_last));
    // The swap must come before the aspect is computed: 4000 x 3000 with "Rotate 90 CW" becomes
    // 3000 x 4000, aspect 0.75.
    if (turns_a_quarter(grouped_text(entry, ORIENTATION_GROUPS, "Orientation", OtherGroups::taken_last))) {
        std::swap(meta.w, meta.h);
    }
    // A missing height would divide by zero, so the aspect falls back to 1.333.
    meta.aspect = meta.h > 0 ? static_cast<double>(meta.w) / static_cast<double>(meta.h) : 1.333;

    suite::read_meta_text_fields(entry, heif, meta);

    meta.rating = whole_number(suite::tag_text(entry, "XMP-xmp:Rating"));
    meta.date = grouped_text(entry, DATE_GROUPS, "DateTimeOriginal", OtherGroups::taken_last);
    const auto lat = suite::signed_gps_coordinate(entry, "GPSLatitude");
    const auto lon = suite::signed_gps_coordinate(entry, "GPSLongitude");
    // Both coordinates must be present and in range; one bad value leaves the pair at its
    // defaults, never half a position.
    if (lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0) {
        meta.gps_lat = *lat;
        meta.gps_lon = *lon;
    }
    meta.personal = unicode_lower(suite::tag_text(entry, "XMP-xmp:Label")) == "private" ? 1 : 0;
    meta.persons = suite::tag_list(entry, "XMP-mwg-rs:RegionName");
    return meta;
}

bool entry_is_corrupt(const json& entry, const suite::ImageMeta& meta)
{
    // One known dimension is enough to pass the size test; an error text marks the photo even when
    // its size was read.
    return (meta.w == 0 && meta.h == 0) ||
           !suite::grouped_text(entry, ERROR_GROUPS, "Error", suite::OtherGroups::taken_last).empty();
}

} // namespace vistaro
