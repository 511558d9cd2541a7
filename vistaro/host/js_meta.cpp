/*
 * Flattens a stored photo and its list index into the JSON object the main page works with,
 * without keeping any state. Assignment order is output order.
 */
#include "vistaro/host/js_meta.hpp"

#include <filesystem>

#include "suite/py_format.hpp"

namespace vistaro {

nlohmann::ordered_json _img_to_js(std::size_t idx, const ImageRecord& record)
{
    const suite::ImageMeta& meta = record.meta;
    nlohmann::ordered_json js;
    js["idx"] = idx;
    js["aspect"] = suite::round_half_even(meta.aspect, 3);
    js["country"] = meta.country;
    js["city"] = meta.city;
    js["poi"] = meta.poi;
    js["keywords"] = meta.keywords;
    js["description"] = meta.description;
    js["rating"] = meta.rating;
    js["date"] = meta.date;
    // Only the last path component is kept: "/photos/2024/trip" gives "trip". A path ending in a
    // separator has an empty filename and gives "".
    js["folder"] = record.folder.empty() ? std::string{} : std::filesystem::path{record.folder}.filename().string();
    js["personal"] = meta.personal;
    js["persons"] = meta.persons;
    js["name"] = record.name;
    js["state"] = meta.state;
    js["sublocation"] = meta.sublocation;
    js["gps_lat"] = meta.gps_lat;
    js["gps_lon"] = meta.gps_lon;
    return js;
}

} // namespace vistaro
