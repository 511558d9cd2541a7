/*
 * Turns a photo's stored record into what a viewer shows: the values for its page and an ASCII
 * title for its window. Both functions depend on their arguments alone and keep no state.
 */
#include "vistaro/viewer/viewer_meta.hpp"

#include "platform/utf8.hpp"
#include "vistaro/store/format_date.hpp"

namespace vistaro {

ViewerMeta make_viewer_meta(std::size_t idx, const ImageRecord& record)
{
    const suite::ImageMeta& fields = record.meta;
    ViewerMeta meta;
    meta.idx = idx;
    meta.name = record.name;
    meta.path = record.path;
    meta.w = fields.w;
    meta.h = fields.h;
    meta.country = fields.country;
    meta.state = fields.state;
    meta.city = fields.city;
    meta.sublocation = fields.sublocation;
    meta.poi = fields.poi;
    meta.keywords = fields.keywords;
    meta.description = fields.description;
    meta.rating = fields.rating;
    // An empty date is passed on as no value, not as an empty text to format.
    meta.date = _format_date(fields.date.empty() ? std::nullopt : std::optional<std::string_view>{fields.date});
    meta.gps_lat = fields.gps_lat;
    meta.gps_lon = fields.gps_lon;
    meta.persons = fields.persons;
    return meta;
}

std::string viewer_title(std::string_view name)
{
    // Decoding first lets the loop rely on well-formed UTF-8: "€" (E2 82 AC) gives one "?" for E2,
    // and 82 and AC are dropped.
    const std::string text = platform::decode_utf8_lenient(name);
    std::string title;
    title.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            title.push_back(c);
        else if ((byte & 0xC0) != 0x80)
            title.push_back('?');  // the lead byte of one character; its continuation bytes are left out
    }
    return title;
}

} // namespace vistaro
