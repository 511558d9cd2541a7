#include "tagmend/sync/face_write.hpp"

#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/structure_text.hpp"
#include "suite/py_format.hpp"
#include "tagmend/sync/face_merge.hpp"
#include "tagmend/sync/json_values.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace tagmend {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Returns a value rounded to 6 decimal places.
double rounded(double value) noexcept
{
    return suite::round_half_even(value, 6);
}

// Returns a coordinate rounded to 6 decimal places in its shortest text.
std::string coordinate(double value)
{
    return suite::float_repr(rounded(value));
}

// Returns the number a stored value holds, or nothing for one that is no number.
std::optional<double> stored_number(const json& value)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    try {
        if (value.is_string() && !platform::trimmed(value.get<std::string>()).empty()) {
            return value_number(value);
        }
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

// Returns the region's type, "Face" when it has none.
std::string type_of(const FaceRegion& region)
{
    return region.type.empty() ? std::string{"Face"} : region.type;
}

// Returns the object member `key` of `object`, or an empty object.
ordered_json object_at(const ordered_json& object, const std::string& key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : ordered_json::object();
}

// Sets `key` of `object` to the coordinate text of `value`, keeping a stored text that rounds alike.
void set_coordinate(ordered_json& object, const std::string& key, double value)
{
    if (const auto it = object.find(key); it != object.end()) {
        const auto stored = stored_number(json(*it));
        if (stored && rounded(*stored) == rounded(value)) {
            return;
        }
    }
    object[key] = coordinate(value);
}

// Sets X, Y, W and H of an area to the region's centre and size (see set_coordinate).
void set_area(ordered_json& area, const FaceRegion& r)
{
    set_coordinate(area, "X", r.x);
    set_coordinate(area, "Y", r.y);
    set_coordinate(area, "W", r.w);
    set_coordinate(area, "H", r.h);
}

// Sets the name member: a named region's name (a stored text that trims to it stays), nothing
// for a region without a name (its stored member, if any, stays as it was).
void set_name(ordered_json& element, const std::string& key, const FaceRegion& region)
{
    if (region.name.empty()) {
        return;
    }
    if (const auto it = element.find(key); it != element.end() && it->is_string() &&
                                            platform::trimmed(it->get<std::string>()) == region.name) {
        return;
    }
    element[key] = region.name;
}

// Returns the region's structure of `format` as stored (an empty object for a new region).
ordered_json original_of(const FaceRegion& region, const std::string& format)
{
    const auto it = region.originals.find(format);
    return it != region.originals.end() && it->second.is_object() ? ordered_json(it->second) : ordered_json::object();
}

// Returns whether the region has a stored structure of `format`.
bool has_original(const FaceRegion& region, const std::string& format)
{
    return region.originals.contains(format);
}

// Sets "AppliedToDimensions" unless the stored one says the same size.
void set_dimensions(ordered_json& info, long long image_w, long long image_h)
{
    const ordered_json stored = object_at(info, "AppliedToDimensions");
    const auto w = stored.contains("W") ? stored_number(json(stored["W"])) : std::nullopt;
    const auto h = stored.contains("H") ? stored_number(json(stored["H"])) : std::nullopt;
    if (w && h && *w == static_cast<double>(image_w) && *h == static_cast<double>(image_h)) {
        return;
    }
    ordered_json dimensions = stored;
    dimensions["W"] = std::to_string(image_w);
    dimensions["H"] = std::to_string(image_h);
    dimensions["Unit"] = "pixel";
    info["AppliedToDimensions"] = dimensions;
}

// Returns the list `key` of the stored structure, or an empty list.
json stored_list(const json& current, const char* key)
{
    const json& list = member_or_null(current, key);
    return list.is_array() ? list : json::array();
}

// Appends to `list` the stored items that no region came from (their originals did not claim them).
void keep_unclaimed(ordered_json& list, const json& stored, const std::vector<FaceRegion>& regions,
                    const std::string& format)
{
    std::vector<bool> claimed(stored.size(), false);
    for (const auto& region : regions) {
        const auto original = region.originals.find(format);
        if (original == region.originals.end()) {
            continue;
        }
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (!claimed[i] && stored[i] == original->second) {
                claimed[i] = true;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!claimed[i]) {
            list.push_back(ordered_json(stored[i]));
        }
    }
}

// Appends an MWG or ACDSee region element with its name set, and its type when the region is new.
void add_region(ordered_json& list, ordered_json element, const FaceRegion& r, const std::string& format)
{
    set_name(element, "Name", r);
    if (!has_original(r, format)) {
        element["Type"] = type_of(r);
    }
    list.push_back(std::move(element));
}

// Returns `info` with its "RegionList": `list`, then the stored regions no region came from.
ordered_json with_region_list(ordered_json info, ordered_json list, const json& current,
                              const std::vector<FaceRegion>& regions, const std::string& format)
{
    keep_unclaimed(list, stored_list(current, "RegionList"), regions, format);
    info["RegionList"] = std::move(list);
    return info;
}

// Returns the member name of the ACDSee area a stored region uses (as the reader takes it).
std::string acdsee_area_key(const ordered_json& element)
{
    for (const char* key : {"DLYArea", "ALYArea", "Area"}) {
        if (const auto it = element.find(key); it != element.end() && it->is_object() && !it->empty()) {
            return key;
        }
    }
    return "DLYArea";
}

// Returns the "left, top, width, height" text of a region's MP rectangle.
std::string rectangle_text(const FaceRegion& r)
{
    return fmt::format("{:.6f}, {:.6f}, {:.6f}, {:.6f}", r.x - r.w / 2.0, r.y - r.h / 2.0, r.w, r.h);
}

// Returns whether a stored rectangle text holds the same four numbers as the region, rounded alike.
bool same_rectangle(const std::string& stored, const FaceRegion& r)
{
    const double expected[4] = {r.x - r.w / 2.0, r.y - r.h / 2.0, r.w, r.h};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const auto comma = stored.find(',', start);
        if ((comma == std::string::npos) != (i == 3)) {
            return false;
        }
        const auto number = stored_number(json(stored.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (!number || rounded(*number) != rounded(expected[i])) {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

} // namespace

bool same_structure(const json& a, const json& b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !same_structure(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_structure(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_structured() || b.is_structured()) {
        return false;
    }
    if (value_text(a) == value_text(b)) {
        return true;
    }
    const auto x = stored_number(a);
    const auto y = stored_number(b);
    return x && y && *x == *y;
}

ordered_json mwg_region_json(const std::vector<FaceRegion>& regions, long long image_w, long long image_h,
                             const json& current)
{
    ordered_json info = current.is_object() ? ordered_json(current) : ordered_json::object();
    set_dimensions(info, image_w, image_h);
    ordered_json list = ordered_json::array();
    for (const auto& r : regions) {
        ordered_json element = original_of(r, "mwg");
        if (element.contains("Area") || r.has_coords() || !has_original(r, "mwg")) {
            ordered_json area = object_at(element, "Area");
            set_area(area, r);
            if (!area.contains("Unit")) {
                area["Unit"] = "normalized";
            }
            element["Area"] = area;
        }
        add_region(list, std::move(element), r, "mwg");
    }
    return with_region_list(std::move(info), std::move(list), current, regions, "mwg");
}

ordered_json mp_region_json(const std::vector<FaceRegion>& regions, const json& current)
{
    ordered_json info = current.is_object() ? ordered_json(current) : ordered_json::object();
    ordered_json list = ordered_json::array();
    for (const auto& r : regions) {
        ordered_json element = original_of(r, "mp");
        set_name(element, "PersonDisplayName", r);
        const auto stored = element.find("Rectangle");
        if (stored == element.end() || !stored->is_string() || !same_rectangle(stored->get<std::string>(), r)) {
            element["Rectangle"] = rectangle_text(r);
        }
        list.push_back(element);
    }
    keep_unclaimed(list, stored_list(current, "Regions"), regions, "mp");
    info["Regions"] = list;
    return info;
}

ordered_json acdsee_region_json(const std::vector<FaceRegion>& regions, long long image_w, long long image_h,
                                const json& current)
{
    ordered_json info = current.is_object() ? ordered_json(current) : ordered_json::object();
    set_dimensions(info, image_w, image_h);
    ordered_json list = ordered_json::array();
    for (const auto& r : regions) {
        ordered_json element = original_of(r, "acdsee");
        const std::string key = acdsee_area_key(element);
        ordered_json area = object_at(element, key);
        set_area(area, r);
        element[key] = area;
        add_region(list, std::move(element), r, "acdsee");
    }
    return with_region_list(std::move(info), std::move(list), current, regions, "acdsee");
}

std::string mwg_region_structure(const std::vector<FaceRegion>& regions, long long image_w, long long image_h)
{
    return suite::structure_text(mwg_region_json(regions, image_w, image_h));
}

std::string mp_region_structure(const std::vector<FaceRegion>& regions)
{
    return suite::structure_text(mp_region_json(regions));
}

std::string acdsee_region_structure(const std::vector<FaceRegion>& regions, long long image_w, long long image_h)
{
    return suite::structure_text(acdsee_region_json(regions, image_w, image_h));
}

std::vector<std::string> person_in_image_names(const std::vector<FaceRegion>& regions,
                                               const std::vector<std::string>& current)
{
    std::vector<std::string> names;
    std::set<std::string> keys;
    for (const auto& region : regions) {
        if (!region.name.empty()) {
            names.push_back(region.name);
            keys.insert(name_key(region.name));
        }
    }
    for (const auto& name : current) {
        if (!name.empty() && !keys.contains(name_key(name))) {
            names.push_back(name);
        }
    }
    return names;
}

FaceWriteArgs build_face_write_args(const std::string& filepath, const std::vector<FaceRegion>& regions,
                                    long long image_w, long long image_h, const FaceWriteOptions& options,
                                    const ImageFaceTags* current)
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
    std::vector<std::string> named;
    for (const auto& region : regions) {
        if (!region.name.empty()) {
            named.push_back(region.name);
        }
    }
    std::vector<std::string> distinct;
    for (const auto& name : named) {
        if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) {
            distinct.push_back(name);
        }
    }
    const json none = json::object();
    const ordered_json mwg = mwg_region_json(regions, image_w, image_h, current ? current->mwg_info : none);
    const ordered_json mp = mp_region_json(regions, current ? current->mp_info : none);
    const ordered_json acdsee = acdsee_region_json(regions, image_w, image_h, current ? current->acdsee_info : none);
    const std::vector<std::string> persons = person_in_image_names(regions, current ? current->iptc_names
                                                                                    : std::vector<std::string>{});
    if (current != nullptr) {
        // Nothing the write adds: a photo whose regions have no names (a phone's), or one that
        // holds every chosen structure, the person names and the keywords already.
        const auto unchanged = [&](bool chosen, const ordered_json& built, const json& stored) {
            return !chosen || same_structure(json(built), stored);
        };
        const bool subjects_held = std::all_of(distinct.begin(), distinct.end(), [&](const std::string& name) {
            return std::count(current->dc_subjects.begin(), current->dc_subjects.end(), name) == 1;
        });
        if (named.empty() ||
            (unchanged(true, mwg, current->mwg_info) && unchanged(options.write_mp, mp, current->mp_info) &&
             unchanged(options.write_acdsee, acdsee, current->acdsee_info) &&
             (!options.write_iptc_person || persons == current->iptc_names) &&
             (!options.write_dc_subject || subjects_held))) {
            result.description = std::string{FACE_DATA_UNCHANGED};
            return result;
        }
    }
    const std::size_t n = regions.size();
    std::vector<std::string> parts;
    suite::ExiftoolArgs args;
    args.option("-overwrite_original").option("-charset").option("utf8");
    args.assign(MWG_REGION_TAG, suite::structure_text(mwg));
    parts.push_back(fmt::format("MWG: {} regions", n));
    if (options.write_mp) {
        args.assign(MP_REGION_TAG, suite::structure_text(mp));
        parts.push_back(fmt::format("MP: {} regions", n));
    }
    if (options.write_acdsee) {
        args.assign(ACDSEE_REGION_TAG, suite::structure_text(acdsee));
        parts.push_back(fmt::format("ACDSee: {} regions", n));
    }
    if (options.write_iptc_person && !persons.empty()) {
        args.assign("XMP-iptcExt:PersonInImage", "");
        for (const auto& name : persons) {
            args.assign("XMP-iptcExt:PersonInImage", name);
        }
        parts.push_back(fmt::format("IPTC PersonInImage: {} names", persons.size()));
        result.person_names = persons;
    }
    if (options.write_dc_subject) {
        for (const auto& name : distinct) {
            args.assign("XMP-dc:Subject", name, "-=");
            args.assign("XMP-dc:Subject", name, "+=");
        }
        parts.push_back(fmt::format("dc:Subject: +{} names", distinct.size()));
    }
    args.file(paths.usable.front().for_tool);
    result.args = std::move(args);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        result.description += (i == 0 ? "" : "; ") + parts[i];
    }
    return result;
}

} // namespace tagmend
