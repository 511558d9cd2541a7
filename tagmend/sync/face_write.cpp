#include "tagmend/sync/face_write.hpp"

#include "suite/exiftool/photo_paths.hpp"
#include "suite/py_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace tagmend {

namespace {

// Returns whether c is ASCII white space.
bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns a coordinate rounded to 6 decimal places in its shortest text.
std::string coordinate(double value)
{
    return suite::float_repr(suite::round_half_even(value, 6));
}

// Returns the "Name=...," part of a region (nothing for a region without a name).
std::string name_field(const std::string& field, const std::string& name)
{
    return name.empty() ? std::string{} : field + "=" + structure_value(name) + ",";
}

// Returns the region's type, "Face" when it has none.
std::string type_of(const FaceRegion& region)
{
    return region.type.empty() ? std::string{"Face"} : region.type;
}

// Returns "{W=..,H=..,Unit=pixel}".
std::string dimensions(long long image_w, long long image_h)
{
    return fmt::format("{{W={},H={},Unit=pixel}}", image_w, image_h);
}

// Returns the list of region items made by `item`, as "[a,b]".
template <typename Item>
std::string region_list(const std::vector<FaceRegion>& regions, Item item)
{
    std::string list = "[";
    for (std::size_t i = 0; i < regions.size(); ++i) {
        list += (i == 0 ? "" : ",") + item(regions[i]);
    }
    return list + "]";
}

} // namespace

std::string structure_value(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool special = c == '|' || c == ',' || c == '{' || c == '}' || c == '[' || c == ']';
        const bool edge_blank = is_blank(c) && (i == 0 || i + 1 == value.size());
        if (special || edge_blank) {
            out += '|';
        }
        out += c;
    }
    return out;
}

std::string mwg_region_structure(const std::vector<FaceRegion>& regions, long long image_w, long long image_h)
{
    return "{AppliedToDimensions=" + dimensions(image_w, image_h) + ",RegionList=" +
           region_list(regions,
                       [](const FaceRegion& r) {
                           return "{Area={X=" + coordinate(r.x) + ",Y=" + coordinate(r.y) + ",W=" + coordinate(r.w) +
                                  ",H=" + coordinate(r.h) + ",Unit=normalized}," + name_field("Name", r.name) +
                                  "Type=" + structure_value(type_of(r)) + "}";
                       }) +
           "}";
}

std::string mp_region_structure(const std::vector<FaceRegion>& regions)
{
    return "{Regions=" +
           region_list(regions,
                       [](const FaceRegion& r) {
                           const std::string rectangle = fmt::format("{:.6f}, {:.6f}, {:.6f}, {:.6f}", r.x - r.w / 2.0,
                                                                     r.y - r.h / 2.0, r.w, r.h);
                           return "{" + name_field("PersonDisplayName", r.name) +
                                  "Rectangle=" + structure_value(rectangle) + "}";
                       }) +
           "}";
}

std::string acdsee_region_structure(const std::vector<FaceRegion>& regions, long long image_w, long long image_h)
{
    return "{AppliedToDimensions=" + dimensions(image_w, image_h) + ",RegionList=" +
           region_list(regions,
                       [](const FaceRegion& r) {
                           return "{DLYArea={X=" + coordinate(r.x) + ",Y=" + coordinate(r.y) + ",W=" + coordinate(r.w) +
                                  ",H=" + coordinate(r.h) + "}," + name_field("Name", r.name) +
                                  "Type=" + structure_value(type_of(r)) + "}";
                       }) +
           "}";
}

FaceWriteArgs build_face_write_args(const std::string& filepath, const std::vector<FaceRegion>& regions,
                                    long long image_w, long long image_h, const FaceWriteOptions& options)
{
    FaceWriteArgs result;
    if (regions.empty()) {
        result.description = "no regions";
        return result;
    }
    const suite::PhotoPaths paths = suite::prepare_photo_paths({filepath});
    if (paths.usable.empty()) {
        throw std::invalid_argument("ExifTool cannot be given the path " + suite::printable_path(filepath));
    }
    std::vector<std::string> names;
    for (const auto& region : regions) {
        if (!region.name.empty()) {
            names.push_back(region.name);
        }
    }
    const std::size_t n = regions.size();
    std::vector<std::string> parts;
    suite::ExiftoolArgs args;
    args.option("-overwrite_original").option("-charset").option("utf8");
    args.assign(MWG_REGION_TAG, mwg_region_structure(regions, image_w, image_h));
    parts.push_back(fmt::format("MWG: {} regions", n));
    if (options.write_mp) {
        args.assign(MP_REGION_TAG, mp_region_structure(regions));
        parts.push_back(fmt::format("MP: {} regions", n));
    }
    if (options.write_acdsee) {
        args.assign(ACDSEE_REGION_TAG, acdsee_region_structure(regions, image_w, image_h));
        parts.push_back(fmt::format("ACDSee: {} regions", n));
    }
    if (options.write_iptc_person) {
        args.assign("XMP-iptcExt:PersonInImage", "");
        for (const auto& name : names) {
            args.assign("XMP-iptcExt:PersonInImage", name);
        }
        parts.push_back(fmt::format("IPTC PersonInImage: {} names", names.size()));
    }
    if (options.write_dc_subject) {
        std::vector<std::string> added;
        for (const auto& name : names) {
            if (std::find(added.begin(), added.end(), name) == added.end()) {
                args.assign("XMP-dc:Subject", name, "-=");
                args.assign("XMP-dc:Subject", name, "+=");
                added.push_back(name);
            }
        }
        parts.push_back(fmt::format("dc:Subject: +{} names", added.size()));
    }
    args.file(paths.usable.front().for_tool);
    result.args = std::move(args);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        result.description += (i == 0 ? "" : "; ") + parts[i];
    }
    return result;
}

} // namespace tagmend
