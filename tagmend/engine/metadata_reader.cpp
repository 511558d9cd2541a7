#include "tagmend/engine/metadata_reader.hpp"

#include "platform/utf8.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/path_key.hpp"
#include "tagmend/engine/et_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace tagmend {

namespace {

using nlohmann::json;

// The tags the record needs, in the order they are asked for.
const std::vector<std::string>& tag_arguments()
{
    static const std::vector<std::string> tags{
        "-ImageWidth", "-ImageHeight", "-Orientation", "-IPTC:Country-PrimaryLocationName", "-IPTC:Province-State",
        "-IPTC:City", "-IPTC:Sub-location", "-XMP-iptcExt:LocationShownLocationName", "-IPTC:Caption-Abstract",
        "-IPTC:Keywords", "-XMP-dc:Subject", "-XMP-xmp:Rating", "-EXIF:DateTimeOriginal", "-GPSLatitude#",
        "-GPSLongitude#", "-XMP-xmp:Label", "-XMP-mwg-rs:RegionName",
        // The XMP copies of the IPTC fields, for HEIC/HEIF photos, which hold no IPTC.
        "-XMP-photoshop:Country", "-XMP-photoshop:State", "-XMP-photoshop:City", "-XMP-iptcCore:Location",
        "-XMP-dc:Description"};
    return tags;
}

// Returns the member of an object answered with "-G1" whose tag name is `name` and whose group
// begins with `group` (any group when empty), or null.
const json* find_member(const json& object, std::string_view group, std::string_view name)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string_view key = it.key();
        const auto colon = key.find(':');
        const std::string_view key_group = colon == std::string_view::npos ? std::string_view{} : key.substr(0, colon);
        const std::string_view key_name = colon == std::string_view::npos ? key : key.substr(colon + 1);
        if (key_name == name && key_group.starts_with(group) && !it->is_null()) {
            return &*it;
        }
    }
    return nullptr;
}

// Returns a member as text ("" when missing): a list's items joined by ", ".
std::string text_of(const json& object, std::string_view group, std::string_view name)
{
    const json* member = find_member(object, group, name);
    if (member == nullptr) {
        return {};
    }
    json wrapper = json::object();
    wrapper["v"] = *member;
    return suite::member_text(wrapper, "v").value_or("");
}

// Returns a member as a list of texts: a single value as one item, none when missing.
std::vector<std::string> list_of(const json& object, std::string_view group, std::string_view name)
{
    const json* member = find_member(object, group, name);
    if (member == nullptr) {
        return {};
    }
    json wrapper = json::object();
    wrapper["v"] = *member;
    return suite::member_list(wrapper, "v");
}

// Returns the number a text holds, or nothing for a text that is not a finite number.
std::optional<double> number_of(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Returns a whole number a text holds, 0 when it holds none or it is out of range.
int int_of(const std::string& text)
{
    const auto value = number_of(text);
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

// Returns the text in ASCII lower case.
std::string ascii_lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// Returns whether a path names a HEIC/HEIF photo.
bool is_heif_path(const std::string& path)
{
    const std::string lower = ascii_lower(path);
    return lower.ends_with(".heic") || lower.ends_with(".heif");
}

} // namespace

std::chrono::milliseconds batch_read_timeout(std::size_t file_count) noexcept
{
    return std::max<std::chrono::milliseconds>(std::chrono::seconds{30},
                                               std::chrono::seconds{2} * static_cast<long long>(file_count));
}

suite::ImageMeta meta_from_exiftool_object(const json& object, bool heif)
{
    suite::ImageMeta meta;
    meta.w = int_of(text_of(object, "", "ImageWidth"));
    meta.h = int_of(text_of(object, "", "ImageHeight"));
    if (swaps_sides(text_of(object, "", "Orientation"))) {
        std::swap(meta.w, meta.h);
    }
    meta.aspect = meta.h > 0 ? static_cast<double>(meta.w) / static_cast<double>(meta.h) : 1.333;

    if (heif) {
        meta.country = text_of(object, "XMP-photoshop", "Country");
        meta.state = text_of(object, "XMP-photoshop", "State");
        meta.city = text_of(object, "XMP-photoshop", "City");
        meta.sublocation = text_of(object, "XMP-iptcCore", "Location");
        meta.description = text_of(object, "XMP-dc", "Description");
    } else {
        meta.country = text_of(object, "IPTC", "Country-PrimaryLocationName");
        meta.state = text_of(object, "IPTC", "Province-State");
        meta.city = text_of(object, "IPTC", "City");
        meta.sublocation = text_of(object, "IPTC", "Sub-location");
        meta.description = text_of(object, "IPTC", "Caption-Abstract");
    }
    meta.poi = text_of(object, "XMP-iptcExt", "LocationShownLocationName");

    for (auto& keyword : list_of(object, "IPTC", "Keywords")) {
        meta.keywords.push_back(std::move(keyword));
    }
    for (auto& subject : list_of(object, "XMP-dc", "Subject")) {
        meta.keywords.push_back(std::move(subject));
    }
    std::vector<std::string> unique;
    for (auto& keyword : meta.keywords) {
        if (std::find(unique.begin(), unique.end(), keyword) == unique.end()) {
            unique.push_back(std::move(keyword));
        }
    }
    meta.keywords = std::move(unique);

    meta.rating = int_of(text_of(object, "XMP-xmp", "Rating"));
    meta.date = platform::first_characters(text_of(object, "", "DateTimeOriginal"), 19);
    const auto lat = number_of(text_of(object, "", "GPSLatitude"));
    const auto lon = number_of(text_of(object, "", "GPSLongitude"));
    if (lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0) {
        meta.gps_lat = *lat;
        meta.gps_lon = *lon;
    }
    meta.personal = ascii_lower(text_of(object, "XMP-xmp", "Label")) == "private" ? 1 : 0;
    meta.persons = list_of(object, "XMP-mwg-rs", "RegionName");
    return meta;
}

namespace {

// Reads one group of checked paths with one ExifTool run and appends their pairs; `fast_option`
// is "-fast2" (skips maker notes) or, for HEIC/HEIF, "-fast", as "-fast2" skips all their metadata.
void read_group(const std::vector<std::string>& for_tool, const char* fast_option, const std::string& et_path,
                std::vector<suite::MetaItem>& items)
{
    if (for_tool.empty()) {
        return;
    }
    suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
    for (const char* option : {"-json", "-G1", fast_option, "-charset", "utf8"}) {
        args.option(option);
    }
    for (const auto& tag : tag_arguments()) {
        args.option(tag);
    }
    for (const auto& path : for_tool) {
        args.file(path);
    }
    const suite::ExiftoolRunner runner{suite::ExiftoolProfile{
        .program = [et_path] { return et_path; },
        .file_head = {},
        .command_line_head = {},
        .default_timeout = batch_read_timeout(for_tool.size()),
        .log = stderr_log(),
    }};
    json answer;
    try {
        const auto run = runner.run_command_line(args);
        if (run.out.find_first_not_of(" \t\r\n") == std::string::npos) {
            return;
        }
        answer = suite::parse_exiftool_json(run.out);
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
        items.emplace_back(key, meta_from_exiftool_object(object, is_heif_path(key)));
    }
}

} // namespace

std::vector<suite::MetaItem> _read_metadata_exiftool(const std::vector<std::string>& filepaths,
                                                     const std::string& et_path)
{
    std::vector<suite::MetaItem> items;
    if (filepaths.empty()) {
        return items;
    }
    const suite::PhotoPaths paths = suite::prepare_photo_paths(filepaths, stderr_log());
    std::vector<std::string> ordinary;
    std::vector<std::string> heif;
    for (const auto& path : paths.usable) {
        (is_heif_path(path.for_tool) ? heif : ordinary).push_back(path.for_tool);
    }
    read_group(ordinary, "-fast2", et_path, items);
    read_group(heif, "-fast", et_path, items);
    return items;
}

} // namespace tagmend
