#include "vistaro/store/exiftool_entry.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "vistaro/store/keyword_key.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

namespace vistaro {

namespace {

using nlohmann::json;

// Returns a member as text, "" when missing or null (a list's items joined by ", ").
std::string text_of(const json& entry, const char* key)
{
    return suite::member_text(entry, key).value_or("");
}

// Returns the finite number a text holds, or nothing.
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

// Returns the whole number of a text, cut toward zero; 0 when it holds none or one out of range.
int whole_number(const std::string& text)
{
    const auto value = number_of(text);
    if (!value || std::fabs(*value) >= static_cast<double>(std::numeric_limits<int>::max())) {
        return 0;
    }
    return static_cast<int>(std::trunc(*value));
}

// Returns whether an orientation, printed or as a number, turns the picture by a quarter.
bool turns_a_quarter(const std::string& orientation)
{
    static const std::set<std::string> turning{"5", "6", "7", "8", "Mirror horizontal and rotate 270 CW",
                                               "Rotate 90 CW", "Mirror horizontal and rotate 90 CW", "Rotate 270 CW"};
    return turning.contains(orientation);
}

} // namespace

std::vector<std::string> batch_read_arguments(bool heif)
{
    if (heif) {
        return {"-json", "-fast", "-ImageWidth", "-ImageHeight", "-Orientation", "-XMP-photoshop:Country",
                "-XMP-photoshop:State", "-XMP-photoshop:City", "-XMP-iptcCore:Location",
                "-XMP-iptcExt:LocationShownLocationName", "-XMP-dc:Description", "-IPTC:Keywords", "-XMP-dc:Subject",
                "-XMP-xmp:Rating", "-EXIF:DateTimeOriginal", "-GPSLatitude#", "-GPSLongitude#", "-XMP-xmp:Label",
                "-XMP-mwg-rs:RegionName", "-Warning", "-Error"};
    }
    return {"-json", "-fast2", "-ImageWidth", "-ImageHeight", "-Orientation", "-IPTC:Country-PrimaryLocationName",
            "-IPTC:Province-State", "-IPTC:City", "-IPTC:Sub-location", "-XMP-iptcExt:LocationShownLocationName",
            "-IPTC:Caption-Abstract", "-IPTC:Keywords", "-XMP-dc:Subject", "-XMP-xmp:Rating",
            "-EXIF:DateTimeOriginal", "-GPSLatitude#", "-GPSLongitude#", "-XMP-xmp:Label", "-XMP-mwg-rs:RegionName",
            "-Warning", "-Error"};
}

std::chrono::milliseconds batch_read_timeout(std::size_t batch_size) noexcept
{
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
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return suffix == ".heic" || suffix == ".heif";
}

suite::ImageMeta meta_from_entry(const json& entry, bool heif)
{
    suite::ImageMeta meta;
    meta.w = whole_number(text_of(entry, "ImageWidth"));
    meta.h = whole_number(text_of(entry, "ImageHeight"));
    if (turns_a_quarter(text_of(entry, "Orientation"))) {
        std::swap(meta.w, meta.h);
    }
    meta.aspect = meta.h > 0 ? static_cast<double>(meta.w) / static_cast<double>(meta.h) : 1.333;

    meta.country = text_of(entry, heif ? "Country" : "Country-PrimaryLocationName");
    meta.state = text_of(entry, heif ? "State" : "Province-State");
    meta.city = text_of(entry, "City");
    meta.sublocation = text_of(entry, heif ? "Location" : "Sub-location");
    meta.poi = text_of(entry, "LocationShownLocationName");
    meta.description = text_of(entry, heif ? "Description" : "Caption-Abstract");

    std::vector<std::string> seen;
    for (const char* key : {"Keywords", "Subject"}) {
        for (auto& keyword : suite::member_list(entry, key)) {
            if (keyword.empty() || std::find(seen.begin(), seen.end(), keyword) != seen.end()) {
                continue;
            }
            seen.push_back(keyword);
            std::replace(keyword.begin(), keyword.end(), '_', ' ');
            meta.keywords.push_back(std::move(keyword));
        }
    }

    meta.rating = whole_number(text_of(entry, "Rating"));
    meta.date = text_of(entry, "DateTimeOriginal");
    const auto lat = number_of(text_of(entry, "GPSLatitude"));
    const auto lon = number_of(text_of(entry, "GPSLongitude"));
    if (lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0) {
        meta.gps_lat = *lat;
        meta.gps_lon = *lon;
    }
    meta.personal = unicode_lower(text_of(entry, "Label")) == "private" ? 1 : 0;
    for (auto& person : suite::member_list(entry, "RegionName")) {
        if (!person.empty()) {
            meta.persons.push_back(std::move(person));
        }
    }
    return meta;
}

bool entry_is_corrupt(const json& entry, const suite::ImageMeta& meta)
{
    return (meta.w == 0 && meta.h == 0) || !text_of(entry, "Error").empty();
}

} // namespace vistaro
