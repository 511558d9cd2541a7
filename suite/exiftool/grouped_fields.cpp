#include "suite/exiftool/grouped_fields.hpp"

#include "suite/exiftool/iptc_limits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace suite {

namespace {

using nlohmann::json;

// Where a GPS value without a Composite copy is taken from: the EXIF GPS record, then XMP;
// a maker's own record (e.g. a thermal camera's) after these.
constexpr std::array<std::string_view, 2> GPS_GROUPS{"GPS", "XMP-exif"};

// Returns an item's text: a string as it is, anything else as compact JSON.
std::string item_text(const json& item)
{
    return item.is_string() ? item.get<std::string>() : item.dump();
}

// Returns whether an item counts as absent: null or the empty text.
bool is_empty_item(const json& item) noexcept
{
    return item.is_null() || (item.is_string() && item.get_ref<const std::string&>().empty());
}

// Returns whether a value counts as absent: an empty item, or a list of empty items only.
bool is_empty_value(const json& value) noexcept
{
    if (value.is_array()) {
        return std::all_of(value.begin(), value.end(), [](const json& item) { return is_empty_item(item); });
    }
    return is_empty_item(value);
}

// Returns the group of a key ("" when it has none) and its tag name.
std::pair<std::string_view, std::string_view> split_key(std::string_view key) noexcept
{
    const auto colon = key.find(':');
    if (colon == std::string_view::npos) {
        return {{}, key};
    }
    return {key.substr(0, colon), key.substr(colon + 1)};
}

// Returns the member "group:name", or nullptr.
const json* member_of(const json& object, std::string_view group, std::string_view name)
{
    std::string key{group};
    key += ':';
    key += name;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Returns the finite number of a member's value (text or number), or nothing.
std::optional<double> number_of(const json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? std::optional<double>{number} : std::nullopt;
    }
    return value->is_string() ? finite_number(value->get_ref<const std::string&>()) : std::nullopt;
}

// Returns the sign a GPS reference text gives: -1 for south and west ("S", "South", "W",
// "West", any case), +1 for anything else.
double reference_sign(const json* reference)
{
    if (reference == nullptr || !reference->is_string() || reference->get_ref<const std::string&>().empty()) {
        return 1.0;
    }
    const char letter = reference->get_ref<const std::string&>().front();
    return letter == 'S' || letter == 's' || letter == 'W' || letter == 'w' ? -1.0 : 1.0;
}

} // namespace

const json* grouped_member(const json& object, std::span<const std::string_view> groups, std::string_view name,
                           OtherGroups others)
{
    if (!object.is_object()) {
        return nullptr;
    }
    for (const auto group : groups) {
        const json* member = member_of(object, group, name);
        if (member != nullptr && !is_empty_value(*member)) {
            return member;
        }
    }
    if (others == OtherGroups::taken_last) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto [group, key_name] = split_key(it.key());
            if (key_name == name && std::find(groups.begin(), groups.end(), group) == groups.end() &&
                !is_empty_value(*it)) {
                return &*it;
            }
        }
    }
    return nullptr;
}

std::string grouped_text(const json& object, std::span<const std::string_view> groups, std::string_view name,
                         OtherGroups others)
{
    return joined_items(grouped_list(object, groups, name, others));
}

std::vector<std::string> grouped_list(const json& object, std::span<const std::string_view> groups,
                                      std::string_view name, OtherGroups others)
{
    std::vector<std::string> items;
    const json* member = grouped_member(object, groups, name, others);
    if (member == nullptr) {
        return items;
    }
    if (!member->is_array()) {
        items.push_back(item_text(*member));
        return items;
    }
    for (const auto& item : *member) {
        if (!is_empty_item(item)) {
            items.push_back(item_text(item));
        }
    }
    return items;
}

std::vector<std::string> tag_list(const json& object, std::string_view tag)
{
    const auto [group, name] = split_key(tag);
    if (group == IPTC_GROUPS.front()) {
        return grouped_list(object, IPTC_GROUPS, name);
    }
    return grouped_list(object, std::array<std::string_view, 1>{group}, name);
}

std::string tag_text(const json& object, std::string_view tag)
{
    return joined_items(tag_list(object, tag));
}

std::string twin_text(const json& object, std::string_view iptc_tag, std::string_view xmp_tag)
{
    const std::string iptc = tag_text(object, iptc_tag);
    const std::string xmp = tag_text(object, xmp_tag);
    return std::string{longer_twin(iptc_tag, iptc, xmp)};
}

std::string joined_items(const std::vector<std::string>& items)
{
    std::string joined;
    for (const auto& item : items) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += item;
    }
    return joined;
}

std::optional<double> finite_number(std::string_view text) noexcept
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (first == last || error != std::errc{} || end != last || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> signed_gps_coordinate(const json& object, std::string_view name)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    if (const auto composite = number_of(member_of(object, "Composite", name))) {
        return composite;
    }
    const std::string reference_name = std::string{name} + "Ref";
    const auto signed_value = [&](std::string_view group) -> std::optional<double> {
        const auto value = number_of(member_of(object, group, name));
        if (!value) {
            return std::nullopt;
        }
        const json* reference = member_of(object, group, reference_name);
        if (reference == nullptr) {
            return value;
        }
        return reference_sign(reference) < 0 ? -std::fabs(*value) : std::fabs(*value);
    };
    for (const auto group : GPS_GROUPS) {
        if (const auto value = signed_value(group)) {
            return value;
        }
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto [group, key_name] = split_key(it.key());
        if (key_name == name && group != "Composite" &&
            std::find(GPS_GROUPS.begin(), GPS_GROUPS.end(), group) == GPS_GROUPS.end()) {
            if (const auto value = signed_value(group)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace suite
