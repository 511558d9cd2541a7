#include "ortelo/pipeline/write_plan.hpp"

#include "suite/exiftool/iptc_limits.hpp"

namespace ortelo {

namespace {

// Returns whether a text is empty or only white space.
bool is_blank(const std::string& text) noexcept
{
    return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

} // namespace

FieldMap make_write_set(const GeoInfo& geo_info, const std::string& cluster_poi)
{
    FieldMap write_set;
    const std::pair<const char*, const std::string*> place[] = {
        {"country", &geo_info.country},
        {"state", &geo_info.state},
        {"city", &geo_info.city},
        {"sublocation", &geo_info.sublocation},
    };
    for (const auto& [name, value] : place) {
        if (!value->empty()) {
            write_set.emplace_back(name, *value);
        }
    }
    if (!cluster_poi.empty()) {
        write_set.emplace_back("poi", cluster_poi);
    }
    return write_set;
}

FieldMap ticked_fields(const FieldMap& write_set, bool tag_location, bool tag_poi)
{
    FieldMap kept;
    for (const auto& entry : write_set) {
        if (entry.first == "poi" ? tag_location || tag_poi : tag_location) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::set<std::string> missing_fields(const LocationFields& existing)
{
    std::set<std::string> names;
    const std::pair<const char*, const std::string*> fields[] = {
        {"country", &existing.country}, {"state", &existing.state}, {"city", &existing.city},
        {"sublocation", &existing.sublocation}, {"poi", &existing.poi},
    };
    for (const auto& [name, value] : fields) {
        if (is_blank(*value)) {
            names.insert(name);
        }
    }
    return names;
}

FieldMap select_fields(const FieldMap& write_set, const std::set<std::string>& names)
{
    FieldMap selected;
    for (const auto& entry : write_set) {
        if (names.contains(entry.first)) {
            selected.push_back(entry);
        }
    }
    return selected;
}

std::string fields_text(const FieldMap& fields)
{
    // The IPTC tags of the place fields, whose values are cut to the tags' byte limits.
    const std::pair<const char*, const char*> iptc_tags[] = {{"country", "IPTC:Country-PrimaryLocationName"},
                                                             {"state", "IPTC:Province-State"},
                                                             {"city", "IPTC:City"},
                                                             {"sublocation", "IPTC:Sub-location"}};
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name + "=" + value;
        for (const auto& [field, tag] : iptc_tags) {
            if (name == field) {
                text += suite::cut_note(suite::cut_for_iptc(tag, value));
            }
        }
    }
    return text;
}

LocationFields to_location_fields(const FieldMap& fields)
{
    LocationFields values;
    for (const auto& [name, value] : fields) {
        if (name == "country") {
            values.country = value;
        } else if (name == "state") {
            values.state = value;
        } else if (name == "city") {
            values.city = value;
        } else if (name == "sublocation") {
            values.sublocation = value;
        } else if (name == "poi") {
            values.poi = value;
        }
    }
    return values;
}

} // namespace ortelo
