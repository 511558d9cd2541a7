/*
 * Turns a stored photo into the flat JSON record for viewers and saves, and builds the fixed
 * record of the about box. Both functions build a fresh object and keep no state. The ordered JSON
 * type writes keys in the order they are first assigned, so moving a line changes the output.
 */
#include "vistaro/host/image_info.hpp"

#include "suite/py_format.hpp"
#include "vistaro/store/format_date.hpp"

namespace vistaro {

nlohmann::ordered_json make_image_info(std::size_t idx, const ImageRecord& record)
{
    const suite::ImageMeta& meta = record.meta;
    nlohmann::ordered_json info;
    info["idx"] = idx;
    info["name"] = record.name;
    info["path"] = record.path;
    info["w"] = meta.w;
    info["h"] = meta.h;
    // For example, 1.33333 becomes 1.333, and the exact tie 0.0625 goes to the even digit, 0.062.
    info["aspect"] = suite::round_half_even(meta.aspect, 3);
    info["country"] = meta.country;
    info["state"] = meta.state;
    info["city"] = meta.city;
    info["sublocation"] = meta.sublocation;
    info["poi"] = meta.poi;
    info["keywords"] = meta.keywords;
    info["description"] = meta.description;
    info["rating"] = meta.rating;
    // An empty date skips _format_date, so a photo without a date gets "" whatever the formatter
    // makes of empty input.
    info["date"] = meta.date.empty() ? std::string{} : _format_date(meta.date);
    info["gps_lat"] = meta.gps_lat;
    info["gps_lon"] = meta.gps_lon;
    info["persons"] = meta.persons;
    return info;
}

nlohmann::ordered_json make_about_info()
{
    nlohmann::ordered_json about;
    about["name"] = "Vistaro";
    about["version"] = "1.36";
    about["author"] = "The Vistaro developers";
    about["description"] =
        "Fast photo browser companion for Ortelo. Displays images with EXIF/IPTC/XMP metadata overlays, supports "
        "masonry/justified/grid layouts, filtering, sorting, grouping, and metadata editing.";
    about["credits"] = nlohmann::ordered_json::array(
        {"exiftool by Phil Harvey", "Geocoding: Nominatim (OpenStreetMap)",
         "POI data: OpenStreetMap via Overpass API & Geofabrik"});
    return about;
}

} // namespace vistaro
