#include "tagmend/sync/face_parsers.hpp"

#include "tagmend/sync/json_values.hpp"
#include "platform/text.hpp"

#include <stdexcept>

namespace tagmend {

namespace {

using nlohmann::json;

// Returns the member when it is not empty, else an empty object; throws when it is not an object.
json object_member(const json& object, const std::string& key)
{
    const json& value = member_or_null(object, key);
    if (is_empty_value(value)) {
        return json::object();
    }
    if (!value.is_object()) {
        throw std::runtime_error("\"" + key + "\" is not a structure");
    }
    return value;
}

// Returns the first of the members that is not empty, as an object (an empty object when none is).
json first_object_member(const json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!is_empty_value(member_or_null(object, key))) {
            return object_member(object, key);
        }
    }
    return json::object();
}

// Returns the member when it is not empty, else an empty list; throws when it is not a list.
json list_member(const json& object, const std::string& key)
{
    const json& value = member_or_null(object, key);
    if (is_empty_value(value)) {
        return json::array();
    }
    if (!value.is_array()) {
        throw std::runtime_error("\"" + key + "\" is not a list");
    }
    return value;
}

// Returns a list element, which must be a structure.
const json& element_object(const json& element)
{
    if (!element.is_object()) {
        throw std::runtime_error("a region is not a structure");
    }
    return element;
}

// Returns the region of an MWG or ACDSee list element placed by `area`.
FaceRegion area_region(const json& element, const json& area, const char* source)
{
    FaceRegion region;
    region.name = platform::trimmed(value_text(member_or_null(element, "Name")));
    region.x = value_number(member_or_null(area, "X"));
    region.y = value_number(member_or_null(area, "Y"));
    region.w = value_number(member_or_null(area, "W"));
    region.h = value_number(member_or_null(area, "H"));
    if (element.contains("Type")) {
        region.type = value_text(element.at("Type"));
    }
    region.source = source;
    region.originals[source] = element;
    return region;
}

} // namespace

std::pair<std::vector<FaceRegion>, json> _parse_mwg_regions(const json& entry)
{
    const json region_info = object_member(entry, "RegionInfo");
    const json region_list = list_member(region_info, "RegionList");
    json applied = object_member(region_info, "AppliedToDimensions");
    std::vector<FaceRegion> regions;
    for (const auto& item : region_list) {
        const json& element = element_object(item);
        regions.push_back(area_region(element, object_member(element, "Area"), "mwg"));
    }
    return {std::move(regions), std::move(applied)};
}

std::vector<FaceRegion> _parse_mp_regions(const json& entry)
{
    const json region_info = first_object_member(entry, {"RegionInfoMP", "RegionInfo"});
    std::vector<FaceRegion> regions;
    for (const auto& item : list_member(region_info, "Regions")) {
        const json& element = element_object(item);
        const std::string name = platform::trimmed(value_text(member_or_null(element, "PersonDisplayName")));
        std::string rect = value_text(member_or_null(element, "Rectangle"));
        if (rect.empty()) {
            continue;
        }
        std::erase(rect, ' ');
        std::vector<double> numbers;
        bool parsed = true;
        std::size_t start = 0;
        for (;;) {
            const auto comma = rect.find(',', start);
            const std::string piece =
                platform::trimmed(std::string_view{rect}.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            try {
                parsed = parsed && !piece.empty();
                if (parsed) {
                    numbers.push_back(value_number(json(piece)));
                }
            } catch (const std::runtime_error&) {
                parsed = false;
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        if (!parsed || numbers.size() != 4) {
            continue;
        }
        FaceRegion region;
        region.name = name;
        region.w = numbers[2];
        region.h = numbers[3];
        region.x = numbers[0] + region.w / 2.0;
        region.y = numbers[1] + region.h / 2.0;
        region.source = "mp";
        region.originals["mp"] = element;
        regions.push_back(std::move(region));
    }
    return regions;
}

std::vector<FaceRegion> _parse_acdsee_regions(const json& entry)
{
    const json region_info = first_object_member(entry, {"RegionInfoACDSee", "Regions"});
    std::vector<FaceRegion> regions;
    for (const auto& item : list_member(region_info, "RegionList")) {
        const json& element = element_object(item);
        regions.push_back(area_region(element, first_object_member(element, {"DLYArea", "ALYArea", "Area"}), "acdsee"));
    }
    return regions;
}

std::vector<std::string> trimmed_text_list(const json& entry, const std::string& key)
{
    const json& value = member_or_null(entry, key);
    std::vector<std::string> names;
    if (is_empty_value(value)) {
        return names;
    }
    if (value.is_number()) {
        throw std::runtime_error("\"" + key + "\" is a number");
    }
    const json list = value.is_array() ? value : json::array({value});
    for (const auto& item : list) {
        std::string name = platform::trimmed(value_text(item));
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<std::string> _parse_iptc_person_in_image(const json& entry)
{
    return trimmed_text_list(entry, "PersonInImage");
}

} // namespace tagmend
