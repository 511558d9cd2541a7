#include "tagmend/engine/metadata_reader.hpp"

#include "platform/utf8.hpp"

#include "suite/exiftool/meta_text_fields.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/file_type.hpp"
#include "suite/path_key.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "tagmend/engine/et_run.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace tagmend {

namespace {

using nlohmann::json;


// Where the orientation and the capture date stand first; other groups only after these.
constexpr std::array<std::string_view, 1> ORIENTATION_GROUPS{"IFD0"};
constexpr std::array<std::string_view, 1> DATE_GROUPS{"ExifIFD"};

// Returns a whole number a text holds, 0 when it holds none or it is out of range.
int int_of(const std::string& text)
{
    const auto value = suite::finite_number(text);
    if (!value || std::fabs(*value) > 2147483647.0) {
        return 0;
    }
    return static_cast<int>(std::lround(*value));
}

// Returns whether an orientation, as ExifTool prints it or as a number, turns by 90 or 270
// degrees (EXIF 5 to 8), so that the displayed width and height swap.
bool swaps_sides(const std::string& orientation)
{
    static const std::set<std::string> turning{"5", "6", "7", "8", "Mirror horizontal and rotate 270 CW",
                                               "Rotate 90 CW", "Mirror horizontal and rotate 90 CW", "Rotate 270 CW"};
    return turning.contains(orientation);
}

// Returns width / height, or 1.333 when the height is unknown.
double aspect_of(int width, int height) noexcept
{
    return height > 0 ? static_cast<double>(width) / static_cast<double>(height) : 1.333;
}

} // namespace

std::chrono::milliseconds batch_read_timeout(std::size_t file_count) noexcept
{
    return std::max<std::chrono::milliseconds>(std::chrono::seconds{30},
                                               std::chrono::seconds{2} * static_cast<long long>(file_count));
}

suite::ImageMeta meta_from_exiftool_object(const json& object, bool heif)
{
    using suite::grouped_text;
    using suite::OtherGroups;
    suite::ImageMeta meta;
    meta.w = int_of(grouped_text(object, suite::SIZE_GROUPS, "ImageWidth", OtherGroups::taken_last));
    meta.h = int_of(grouped_text(object, suite::SIZE_GROUPS, "ImageHeight", OtherGroups::taken_last));
    // HEIF comes upright from its decoder, which applies the stored rotation, never the EXIF one.
    if (!heif && swaps_sides(grouped_text(object, ORIENTATION_GROUPS, "Orientation", OtherGroups::taken_last))) {
        std::swap(meta.w, meta.h);
    }
    meta.aspect = aspect_of(meta.w, meta.h);

    suite::read_meta_text_fields(object, heif, meta);

    meta.rating = int_of(suite::tag_text(object, "XMP-xmp:Rating"));
    meta.date = platform::first_characters(
        grouped_text(object, DATE_GROUPS, "DateTimeOriginal", OtherGroups::taken_last), 19);
    const auto lat = suite::signed_gps_coordinate(object, "GPSLatitude");
    const auto lon = suite::signed_gps_coordinate(object, "GPSLongitude");
    if (lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0) {
        meta.gps_lat = *lat;
        meta.gps_lon = *lon;
    }
    meta.personal = platform::ascii_lower(suite::tag_text(object, "XMP-xmp:Label")) == "private" ? 1 : 0;
    meta.persons = suite::tag_list(object, "XMP-mwg-rs:RegionName");
    return meta;
}

namespace {

// Returns the arguments of the read of one group of checked paths: ordinary photos with "-fast2"
// (skips maker notes), HEIC/HEIF ones (`heif`) with "-fast", as "-fast2" skips all their metadata.
suite::ExiftoolArgs group_args(const std::vector<std::string>& for_tool, bool heif, suite::ArgumentChannel channel)
{
    suite::ExiftoolArgs args{channel};
    for (const char* option : {"-json", "-G1", heif ? "-fast" : "-fast2", "-charset", "utf8"}) {
        args.option(option);
    }
    for (const auto& tag : cache_read_tags()) {
        args.option(tag);
    }
    for (const auto& path : for_tool) {
        args.file(path);
    }
    return args;
}

// Appends the pairs of ExifTool's answer `out` to the read of `for_tool`; an answer that is empty
// or not a JSON array adds nothing. The size of a HEIF photo is its decoder's.
void add_group_answer(const std::string& out, const std::vector<std::string>& for_tool, bool heif,
                      std::vector<suite::MetaItem>& items)
{
    if (out.find_first_not_of(" \t\r\n") == std::string::npos) {
        return;
    }
    json answer;
    try {
        answer = suite::parse_exiftool_json(out);
    } catch (const std::exception&) {
        return;
    }
    if (!answer.is_array()) {
        return;
    }
    const std::set<std::string> asked(for_tool.begin(), for_tool.end());
    for (const auto& object : answer) {
        const auto source = suite::member_text(object, "SourceFile");
        if (!source || source->empty() || !asked.contains(*source)) {
            continue;
        }
        const std::string key = suite::normalise_path(*source);
        nlohmann::json decoded = object;
        suite::read_unmarked_iptc_as_written(decoded);
        suite::ImageMeta meta = meta_from_exiftool_object(decoded, heif);
        // HEIF sizes are the decoder's; so is the size of a photo whose size ExifTool cannot read.
        if (heif || meta.w <= 0 || meta.h <= 0) {
            if (const auto size = suite::decoded_size(*source)) {
                meta.w = size->first;
                meta.h = size->second;
                meta.aspect = aspect_of(meta.w, meta.h);
            }
        }
        items.emplace_back(key, std::move(meta));
    }
}

// Reads one group of checked paths with one ExifTool run and appends their pairs.
void read_group(const std::vector<std::string>& for_tool, bool heif, const std::string& et_path,
                std::vector<suite::MetaItem>& items)
{
    if (for_tool.empty()) {
        return;
    }
    const suite::ExiftoolRunner runner{suite::ExiftoolProfile{
        .program = [et_path] { return et_path; },
        .file_head = {},
        .command_line_head = {},
        .default_timeout = batch_read_timeout(for_tool.size()),
        .log = stderr_log(),
    }};
    try {
        add_group_answer(runner.run_command_line(group_args(for_tool, heif, suite::ArgumentChannel::command_line)).out,
                         for_tool, heif, items);
    } catch (const std::exception&) {
        // A run that cannot start or times out answers nothing.
    }
}

// Reads one group of checked paths through the persistent process and appends their pairs.
void read_group(const std::vector<std::string>& for_tool, bool heif, suite::ExiftoolBatch& process,
                std::vector<suite::MetaItem>& items)
{
    if (for_tool.empty()) {
        return;
    }
    try {
        const std::string out = process.execute(group_args(for_tool, heif, suite::ArgumentChannel::argument_file),
                                                batch_read_timeout(for_tool.size()));
        if (out != suite::EXIFTOOL_TIMEOUT_REPLY) {
            add_group_answer(out, for_tool, heif, items);
        }
    } catch (const std::exception&) {
        // A process that cannot be restarted answers nothing.
    }
}

// Reads the usable ones of `filepaths`, ordinary photos first, HEIC/HEIF ones after, with `reader`
// (an ExifTool path or a persistent process).
template <typename Reader>
std::vector<suite::MetaItem> read_usable(const std::vector<std::string>& filepaths, Reader& reader)
{
    std::vector<suite::MetaItem> items;
    if (filepaths.empty()) {
        return items;
    }
    const suite::PhotoPaths paths = suite::prepare_photo_paths(filepaths, stderr_log());
    std::vector<std::string> ordinary;
    std::vector<std::string> heif;
    for (const auto& path : paths.usable) {
        (suite::is_heif_file(path.for_tool) ? heif : ordinary).push_back(path.for_tool);
    }
    read_group(ordinary, false, reader, items);
    read_group(heif, true, reader, items);
    return items;
}

} // namespace

const std::vector<std::string>& cache_read_tags()
{
    static const std::vector<std::string> tags{
        "-ImageWidth", "-ImageHeight", "-Orientation", "-IPTC:Country-PrimaryLocationName", "-IPTC:Province-State",
        "-IPTC:City", "-IPTC:Sub-location", "-XMP-iptcExt:LocationShownLocationName", "-IPTC:Caption-Abstract",
        "-IPTC:Keywords", "-XMP-dc:Subject", "-XMP-xmp:Rating", "-EXIF:DateTimeOriginal", "-GPSLatitude#",
        "-GPSLongitude#", "-XMP-xmp:Label", "-XMP-mwg-rs:RegionName",
        // The reference letters of GPS records that ExifTool gives no signed Composite value for.
        "-GPSLatitudeRef#", "-GPSLongitudeRef#",
        // The XMP copies of the IPTC fields, for HEIC/HEIF photos, which hold no IPTC.
        "-XMP-photoshop:Country", "-XMP-photoshop:State", "-XMP-photoshop:City", "-XMP-iptcCore:Location",
        "-XMP-dc:Description",
        // Whether the IPTC is marked UTF-8: unmarked IPTC is read by the suite's one rule.
        "-IPTC:CodedCharacterSet"};
    return tags;
}

std::vector<suite::MetaItem> _read_metadata_exiftool(const std::vector<std::string>& filepaths,
                                                     const std::string& et_path)
{
    return read_usable(filepaths, et_path);
}

std::vector<suite::MetaItem> read_metadata_through(const std::vector<std::string>& filepaths,
                                                   suite::ExiftoolBatch& process)
{
    return read_usable(filepaths, process);
}

} // namespace tagmend
