// The host's writes of edited fields into the photos: the viewer's and the lightbox's saves, the
// custom-POI save, and the Location and Keyword Painters. Every save reads the photo just before
// it writes and applies only what was asked to what the photo holds then (another program may
// have changed it since the page showed it); what the photo holds already is not written, and a
// save that changes nothing runs no write. Every write is judged by ExifTool's output photo by
// photo; records and cache rows change only for photos written.

#include "vistaro/host/vistaro_api.hpp"

#include "platform/text.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "vistaro/host/js_meta.hpp"
#include "vistaro/host/keyword_edits.hpp"
#include "vistaro/host/photo_writes.hpp"
#include "webview/script_literal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace vistaro {

namespace {

// The location fields in writing order: the record's member, the data key, the IPTC tag and its
// XMP twin.
struct PlaceField {
    std::string suite::ImageMeta::*member;
    const char* key;
    const char* iptc;
    const char* xmp;
};
constexpr PlaceField PLACE_FIELDS[] = {
    {&suite::ImageMeta::country, "country", "IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"},
    {&suite::ImageMeta::state, "state", "IPTC:Province-State", "XMP-photoshop:State"},
    {&suite::ImageMeta::city, "city", "IPTC:City", "XMP-photoshop:City"},
    {&suite::ImageMeta::sublocation, "sublocation", "IPTC:Sub-location", "XMP-iptcCore:Location"},
};
constexpr const char* POI_TAG = "XMP-iptcExt:LocationShownLocationName";

// Returns the shortest decimal text that reads back as `value`, without exponent ("48", "0.5").
std::string number_text(double value)
{
    char buffer[512];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc{}) {
        throw std::invalid_argument{"a coordinate cannot be written"};
    }
    return {buffer, end};
}

// Returns `value` as a coordinate within `limit` degrees; throws std::invalid_argument naming
// `key` for anything else.
double coordinate(const ServerHost::Json& value, const char* key, double limit)
{
    if (!value.is_number() || !std::isfinite(value.get<double>()) || std::abs(value.get<double>()) > limit) {
        throw std::invalid_argument{std::string{key} + " must be a number from -" + number_text(limit) + " to " +
                                    number_text(limit)};
    }
    return value.get<double>();
}

// Returns the text under `key` of `data`: nothing for null, `absent` when the key is missing;
// throws std::invalid_argument for a value that is not a text.
std::optional<std::string> text_field(const ServerHost::Json& data, const char* key, std::optional<std::string> absent)
{
    const auto it = data.find(key);
    if (it == data.end()) {
        return absent;
    }
    if (it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw std::invalid_argument{std::string{key} + " must be a text"};
    }
    return it->get<std::string>();
}

// Returns the list of texts `value`: an item equal to a keyword of `as_read` (the list the page
// showed, as the photo held it) exactly as it is, any other trimmed and left out when empty, with
// `clean`; throws
// std::invalid_argument for anything that is not a list of texts.
std::vector<std::string> keyword_list(const ServerHost::Json& value, bool clean,
                                      const std::vector<std::string>& as_read = {})
{
    if (!value.is_array()) {
        throw std::invalid_argument{"keywords must be a list of texts"};
    }
    std::vector<std::string> keywords;
    for (const auto& item : value) {
        if (!item.is_string()) {
            throw std::invalid_argument{"keywords must be a list of texts"};
        }
        std::string text = item.get<std::string>();
        if (clean && std::find(as_read.begin(), as_read.end(), text) == as_read.end()) {
            text = platform::trimmed(text);
            if (text.empty()) {
                continue;
            }
        }
        keywords.push_back(std::move(text));
    }
    return keywords;
}

// Adds the EXIF and XMP position of a save.
void add_position(PhotoWrite& write, double lat, double lon, bool xmp)
{
    write.assignments.emplace_back(xmp ? "GPSLatitude" : "GPS:GPSLatitude", number_text(std::abs(lat)));
    write.assignments.emplace_back(xmp ? "GPSLatitudeRef" : "GPS:GPSLatitudeRef", lat >= 0 ? "N" : "S");
    write.assignments.emplace_back(xmp ? "GPSLongitude" : "GPS:GPSLongitude", number_text(std::abs(lon)));
    write.assignments.emplace_back(xmp ? "GPSLongitudeRef" : "GPS:GPSLongitudeRef", lon >= 0 ? "E" : "W");
    if (xmp) {
        write.assignments.emplace_back("XMP-exif:GPSLatitude", number_text(lat));
        write.assignments.emplace_back("XMP-exif:GPSLongitude", number_text(lon));
    }
}

// Returns the painters' reply.
ServerHost::Json paint_reply(std::size_t updated, ServerHost::Json errors)
{
    ServerHost::Json reply;
    reply["updated"] = updated;
    reply["errors"] = std::move(errors);
    return reply;
}

// Returns the painters' reply for values that cannot be painted: nothing written.
ServerHost::Json refused_paint(const std::string& why)
{
    return paint_reply(0, ServerHost::Json::array({ServerHost::Json{{"error", why}}}));
}

// What a save asks to write into one photo, taken from its data; a field not asked is nothing.
struct FieldEdits {
    std::vector<std::pair<const PlaceField*, std::string>> places{}; // in writing order
    std::optional<std::string> poi{};
    std::optional<std::pair<double, double>> position{};   // latitude, longitude; only with both
    std::optional<std::string> description{};
    std::optional<std::vector<std::string>> keywords{};     // the list asked for
    std::optional<std::vector<std::string>> shown{};        // the list the page showed; nothing: `keywords` replaces the photo's

    // Returns whether the save asks for nothing.
    [[nodiscard]] bool empty() const noexcept
    {
        return places.empty() && !poi && !position && !description && !keywords;
    }
};

// Returns the edits `data` asks (the keys of save_all_fields and "keywords_shown"); throws
// std::invalid_argument for a value of the wrong kind or a coordinate out of range.
FieldEdits read_edits(const ServerHost::Json& data)
{
    if (!data.is_object()) {
        throw std::invalid_argument{"the fields must be an object"};
    }
    FieldEdits edits;
    for (const PlaceField& field : PLACE_FIELDS) {
        if (auto value = text_field(data, field.key, std::nullopt)) {
            edits.places.emplace_back(&field, std::move(*value));
        }
    }
    edits.poi = text_field(data, "poi", std::nullopt);
    const auto lat = data.find("gps_lat");
    const auto lon = data.find("gps_lon");
    if (lat != data.end() && lon != data.end() && !lat->is_null() && !lon->is_null()) {
        edits.position.emplace(coordinate(*lat, "gps_lat", 90.0), coordinate(*lon, "gps_lon", 180.0));
    }
    edits.description = text_field(data, "description", std::nullopt);
    if (const auto shown = data.find("keywords_shown"); shown != data.end() && !shown->is_null()) {
        edits.shown = keyword_list(*shown, false);
    }
    if (const auto given = data.find("keywords"); given != data.end() && !given->is_null()) {
        edits.keywords = keyword_list(*given, true, edits.shown.value_or(std::vector<std::string>{}));
    }
    return edits;
}

// Returns the write of `edits` into the photo at `path` as it holds `now`: a value equal to what
// the photo holds is not written again, keywords shown by the page are edited into the photo's
// own (apply_keyword_edits). `after` (starting as `now`) receives the record the photo has once
// written.
PhotoWrite edits_write(const std::string& path, const FieldEdits& edits, const PhotoNow& now, suite::ImageMeta& after)
{
    PhotoWrite write{path, {}, now.iptc};
    for (const auto& [field, value] : edits.places) {
        if (after.*field->member != value) {
            add_twin(write, field->iptc, field->xmp, value);
            after.*field->member = value;
        }
    }
    if (edits.poi && after.poi != *edits.poi) {
        write.assignments.emplace_back(POI_TAG, *edits.poi);
        after.poi = *edits.poi;
    }
    if (edits.position && (after.gps_lat != edits.position->first || after.gps_lon != edits.position->second)) {
        add_position(write, edits.position->first, edits.position->second, true);
        after.gps_lat = edits.position->first;
        after.gps_lon = edits.position->second;
    }
    if (edits.description && after.description != *edits.description) {
        add_twin(write, "IPTC:Caption-Abstract", "XMP-dc:Description-x-default", *edits.description);
        after.description = *edits.description;
    }
    if (edits.keywords) {
        std::vector<std::string> keywords =
            edits.shown ? apply_keyword_edits(now.meta.keywords, *edits.shown, *edits.keywords) : *edits.keywords;
        if (keywords != now.meta.keywords) {
            add_keywords(write, keywords);
            after.keywords = std::move(keywords);
        }
    }
    return write;
}

// The text of a viewer save that was not written, with its reason.
constexpr const char* SAVE_FAILED = "Failed to write EXIF data";

} // namespace

std::vector<PhotoWriteResult> VistaroAPI::write_photos(ImageList& list, const std::vector<std::size_t>& indices,
                                                       const std::vector<PhotoWrite>& writes,
                                                       std::vector<std::size_t>& reread)
{
    std::vector<PhotoWriteResult> results(writes.size());
    for (std::size_t start = 0; start < writes.size(); start += WRITE_SLICE) {
        const std::size_t end = std::min(start + WRITE_SLICE, writes.size());
        const std::vector<PhotoWrite> slice(writes.begin() + static_cast<std::ptrdiff_t>(start),
                                            writes.begin() + static_cast<std::ptrdiff_t>(end));
        try {
            auto done = run_photo_writes(values_.exiftool(), slice, group_write_timeout(slice.size()));
            std::move(done.begin(), done.end(), results.begin() + static_cast<std::ptrdiff_t>(start));
        } catch (const suite::ExiftoolTimeout& error) {
            // What the run wrote before it was stopped is unknown: the files say.
            std::vector<std::size_t> unknown(indices.begin() + static_cast<std::ptrdiff_t>(start),
                                             indices.begin() + static_cast<std::ptrdiff_t>(end));
            for (std::size_t i = start; i < end; ++i) {
                results[i].reason = error.what();
            }
            (void)store_->read_after_write(list, unknown);
            reread.insert(reread.end(), unknown.begin(), unknown.end());
        } catch (const std::exception& error) {
            for (std::size_t i = start; i < end; ++i) {
                results[i].reason = suite::explain_refused_write(writes[i].path, error.what());
            }
        }
    }
    std::vector<std::size_t> partly;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (!results[i].written) {
            values_._vlog("not written: " + writes[i].path + ": " + results[i].reason);
        }
        if (results[i].partly) {
            partly.push_back(indices[i]);
        }
    }
    // A photo written in part holds what it holds now: its record and row say so.
    if (!partly.empty()) {
        (void)store_->read_after_write(list, partly);
        reread.insert(reread.end(), partly.begin(), partly.end());
    }
    return results;
}

void VistaroAPI::keep_written(ImageList& list, const std::vector<std::size_t>& indices,
                              const std::vector<suite::ImageMeta>& afters)
{
    if (indices.empty()) {
        return;
    }
    // Another program may have written a photo between the read before the write and the write
    // (or right after it): records and rows take what a read after the write finds.
    const std::vector<std::size_t> answered = store_->read_after_write(list, indices);
    const std::set<std::size_t> read(answered.begin(), answered.end());
    for (std::size_t i = 0; i < indices.size() && i < afters.size(); ++i) {
        if (!read.contains(indices[i])) {
            (void)list.fill(indices[i], afters[i]);
        }
    }
}

void VistaroAPI::push_painted(const ImageList& list, const std::vector<std::size_t>& indices,
                              std::uint64_t generation)
{
    Json records = Json::array();
    std::set<std::size_t> seen;
    for (const std::size_t idx : indices) {
        if (!seen.insert(idx).second) {
            continue;
        }
        if (const auto record = list.record(idx)) {
            records.push_back(_img_to_js(idx, *record));
        }
    }
    const std::shared_ptr<PageWindow> window = window_.load();
    if (records.empty() || !window) {
        return;
    }
    std::future<std::optional<std::string>> outcome;
    {
        const std::lock_guard held{generation_lock_};
        if (!is_current(generation)) {
            return;
        }
        outcome = window->evaluate(webview::script_call("onMetadataBatch", {records, -1}));
    }
    if (const std::optional<std::string> error = outcome.get()) {
        throw std::runtime_error{"the page was not updated: " + *error};
    }
}

ServerHost::Json VistaroAPI::paint_photos(ImageList& list, const std::vector<std::size_t>& indices,
                                          std::uint64_t generation, const PhotoEdit& build)
{
    std::size_t updated = 0;
    Json errors = Json::array();
    for (std::size_t start = 0; start < indices.size(); start += WRITE_SLICE) {
        const std::vector<std::size_t> slice(
            indices.begin() + static_cast<std::ptrdiff_t>(start),
            indices.begin() + static_cast<std::ptrdiff_t>(std::min(start + WRITE_SLICE, indices.size())));
        std::string why;
        const std::vector<std::optional<PhotoNow>> now = store_->read_before_write(list, slice, &why);
        std::vector<std::optional<std::string>> failures(slice.size());
        std::vector<std::size_t> positions; // positions in the slice of the photos sent to the write
        std::vector<std::size_t> targets;
        std::vector<PhotoWrite> writes;
        std::vector<suite::ImageMeta> afters;
        for (std::size_t j = 0; j < slice.size(); ++j) {
            if (!now[j]) {
                failures[j] = unread_reason(why);
                continue;
            }
            suite::ImageMeta after = now[j]->meta;
            writes.push_back(build(slice[j], *now[j], after));
            afters.push_back(std::move(after));
            targets.push_back(slice[j]);
            positions.push_back(j);
        }
        std::vector<std::size_t> reread;
        const std::vector<PhotoWriteResult> results =
            targets.empty() ? std::vector<PhotoWriteResult>{} : write_photos(list, targets, writes, reread);
        std::vector<std::size_t> written;
        std::vector<suite::ImageMeta> written_afters;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!results[i].written) {
                failures[positions[i]] = results[i].reason;
                continue;
            }
            ++updated;
            if (!writes[i].assignments.empty()) {
                written.push_back(targets[i]);
                written_afters.push_back(std::move(afters[i]));
            }
        }
        keep_written(list, written, written_afters);
        for (std::size_t j = 0; j < slice.size(); ++j) {
            if (failures[j]) {
                errors.push_back(Json{{"idx", slice[j]}, {"error", *failures[j]}});
            }
        }
    }
    // Every photo asked for goes back to the page, written or not: its card shows what it holds.
    push_painted(list, indices, generation);
    return paint_reply(updated, std::move(errors));
}

bool VistaroAPI::save_all_fields(long long idx, const Json& data)
{
    std::string why;
    return save_fields(idx, data, why);
}

bool VistaroAPI::save_fields(long long idx, Json data, std::string& why, bool custom_poi)
{
    const std::shared_ptr<ImageList> list = store_->current();
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list->size()) {
        why = "there is no photo at this position";
        return false;
    }
    if (read_edits(data).empty()) {
        return true; // nothing asked: nothing is read or run
    }
    const auto at = static_cast<std::size_t>(idx);
    const std::optional<PhotoNow> now = read_before_save(*list, at, why);
    if (!now) {
        return false;
    }
    if (custom_poi) {
        take_custom_poi(data, now->meta);
    }
    return write_edits(*list, at, data, *now, why);
}

std::optional<PhotoNow> VistaroAPI::read_before_save(ImageList& list, std::size_t idx, std::string& why)
{
    std::string failure;
    std::optional<PhotoNow> now = std::move(store_->read_before_write(list, {idx}, &failure).front());
    if (!now) {
        why = unread_reason(failure);
        values_._vlog("not written: " + list.path(idx) + ": " + why);
    }
    return now;
}

bool VistaroAPI::write_edits(ImageList& list, std::size_t idx, const Json& data, const PhotoNow& now,
                             std::string& why)
{
    const FieldEdits edits = read_edits(data);
    suite::ImageMeta after = now.meta;
    const PhotoWrite write = edits_write(list.path(idx), edits, now, after);
    if (write.assignments.empty()) {
        return true; // the photo holds every value already
    }
    std::vector<std::size_t> reread;
    const auto results = write_photos(list, {idx}, {write}, reread);
    if (!results.front().written) {
        why = results.front().reason;
        return false;
    }
    keep_written(list, {idx}, {after});
    return true;
}

ServerHost::Json VistaroAPI::save_viewer_fields(long long idx, Json& data)
{
    try {
        std::string why;
        if (!save_fields(idx, data, why, true)) {
            return {{"error", std::string{SAVE_FAILED} + ": " + why}};
        }
    } catch (const std::exception& error) {
        return {{"error", std::string{"Save failed: "} + error.what()}};
    }
    Json info = get_image_info(idx);
    return info.is_null() ? Json{{"ok", true}} : info;
}

void VistaroAPI::take_custom_poi(Json& data, const suite::ImageMeta& now)
{
    const std::string name = platform::trimmed(text_field(data, "poi", std::string{}).value_or(std::string{}));
    if (name.empty()) {
        return;
    }
    try {
        for (const auto& poi : get_custom_pois()) {
            if (poi["name"] != name) {
                continue;
            }
            if (!poi["lat"].is_null() && !poi["lon"].is_null()) {
                data["gps_lat"] = poi["lat"];
                data["gps_lon"] = poi["lon"];
            }
            // A part the page did not send (null) is the photo's own, and only fills when the
            // photo has none now.
            for (const PlaceField& field : PLACE_FIELDS) {
                const auto given = data.find(field.key);
                const bool unsent = given == data.end() || given->is_null();
                const bool empty = unsent ? (now.*field.member).empty()
                                          : given->is_string() && given->get<std::string>().empty();
                if (empty && poi[field.key].is_string() && !poi[field.key].get<std::string>().empty()) {
                    data[field.key] = poi[field.key];
                }
            }
            return;
        }
    } catch (...) {
        // The save goes on without the POI's position and place.
    }
}

ServerHost::Json VistaroAPI::save_poi_for_image(long long idx, const std::string& poi_name)
{
    if (idx < 0 || static_cast<unsigned long long>(idx) >= store_->_total()) {
        return {{"error", "Invalid image index"}};
    }
    if (poi_name.empty()) {
        return {{"error", "No POI name"}};
    }
    Json data;
    data["poi"] = poi_name;
    // Place parts the POI does not know are not sent, so the photo keeps its own.
    for (const char* key : {"country", "state", "city", "sublocation"}) {
        data[key] = nullptr;
    }
    for (const auto& poi : get_custom_pois()) {
        if (poi["name"] != poi_name) {
            continue;
        }
        for (const char* key : {"country", "state", "city", "sublocation"}) {
            if (poi[key].is_string() && !poi[key].get<std::string>().empty()) {
                data[key] = poi[key];
            }
        }
        if (!poi["lat"].is_null() && !poi["lon"].is_null()) {
            data["gps_lat"] = poi["lat"];
            data["gps_lon"] = poi["lon"];
        }
        break;
    }
    try {
        std::string why;
        if (!save_fields(idx, data, why)) {
            return {{"error", std::string{SAVE_FAILED} + ": " + why}};
        }
    } catch (const std::exception& error) {
        return {{"error", std::string{"save_all_fields failed: "} + error.what()}};
    }
    Json info = get_image_info(idx);
    return info.is_null() ? Json{{"ok", true}} : info;
}

bool VistaroAPI::save_image_edits(long long idx, const std::optional<std::string>& description,
                                  const std::optional<std::vector<std::string>>& keywords)
{
    Json data = Json::object();
    if (description) {
        data["description"] = *description;
    }
    if (keywords) {
        data["keywords"] = *keywords;
    }
    return save_all_fields(idx, data);
}

ServerHost::Json VistaroAPI::paint_location(const Json& indices, const Json& location)
{
    FieldEdits painted; // the place parts and the POI name; the position has its own rule
    std::optional<double> lat;
    std::optional<double> lon;
    try {
        if (!location.is_object()) {
            throw std::invalid_argument{"the location must be an object"};
        }
        for (const PlaceField& field : PLACE_FIELDS) {
            std::string value = text_field(location, field.key, std::string{}).value_or(std::string{});
            if (!value.empty()) {
                painted.places.emplace_back(&field, std::move(value));
            }
        }
        if (std::string name = text_field(location, "name", std::string{}).value_or(std::string{}); !name.empty()) {
            painted.poi = std::move(name);
        }
        if (const auto it = location.find("lat"); it != location.end() && !it->is_null()) {
            lat = coordinate(*it, "lat", 90.0);
        }
        if (const auto it = location.find("lon"); it != location.end() && !it->is_null()) {
            lon = coordinate(*it, "lon", 180.0);
        }
    } catch (const std::exception& error) {
        return refused_paint(error.what());
    }
    const std::uint64_t generation = folder_generation();
    const std::shared_ptr<ImageList> list = store_->current();
    const std::vector<std::size_t> valid = valid_indices(*list, indices);
    if (valid.empty()) {
        return paint_reply(0, Json::array());
    }
    if (painted.empty() && !(lat && lon)) {
        return paint_reply(valid.size(), Json::array()); // nothing to paint: nothing read or run
    }
    // Each photo gets the painted values it does not hold yet, as read just before its write; the
    // position only when it has none.
    return paint_photos(*list, valid, generation, [&](std::size_t idx, const PhotoNow& now, suite::ImageMeta& after) {
        PhotoWrite write = edits_write(list->path(idx), painted, now, after);
        const bool has_gps = now.meta.gps_lat != 0.0 && now.meta.gps_lon != 0.0;
        if (!has_gps && lat && lon) {
            add_position(write, *lat, *lon, false);
            after.gps_lat = *lat;
            after.gps_lon = *lon;
        }
        return write;
    });
}

ServerHost::Json VistaroAPI::paint_keywords(const Json& indices, const Json& keywords, const std::string& mode)
{
    std::vector<std::string> clean;
    try {
        clean = keyword_list(keywords, true);
    } catch (const std::exception& error) {
        return refused_paint(error.what());
    }
    if (clean.empty()) {
        return paint_reply(0, Json::array());
    }
    const std::uint64_t generation = folder_generation();
    const std::shared_ptr<ImageList> list = store_->current();
    const std::vector<std::size_t> valid = valid_indices(*list, indices);
    if (valid.empty()) {
        return paint_reply(0, Json::array());
    }
    const bool replace = mode == "replace";
    // Appending merges onto what each photo holds as read just before its write, its own
    // keywords kept exactly; replacing sets the list. A photo that holds the list already is not
    // written.
    return paint_photos(*list, valid, generation, [&](std::size_t idx, const PhotoNow& now, suite::ImageMeta& after) {
        PhotoWrite write{list->path(idx), {}, now.iptc};
        std::vector<std::string> wanted = replace ? clean : appended_keywords(now.meta.keywords, clean);
        if (wanted != now.meta.keywords) {
            add_keywords(write, wanted);
            after.keywords = std::move(wanted);
        }
        return write;
    });
}

ServerHost::Json VistaroAPI::get_keyword_autocomplete() const
{
    std::vector<std::string> order;
    std::map<std::string, std::size_t> counts;
    store_->current()->read_consistent([&](const ImageList::View& view) {
        for (std::size_t idx = 0; idx < view.size(); ++idx) {
            for (const auto& keyword : view.meta(idx).keywords) {
                if (!keyword.empty() && counts[keyword]++ == 0) {
                    order.push_back(keyword);
                }
            }
        }
        return 0;
    });
    std::stable_sort(order.begin(), order.end(),
                     [&counts](const std::string& a, const std::string& b) { return counts.at(a) > counts.at(b); });
    Json reply;
    reply["keywords"] = order;
    return reply;
}

std::vector<std::size_t> VistaroAPI::valid_indices(const ImageList& list, const Json& indices)
{
    std::vector<std::size_t> valid;
    if (!indices.is_array()) {
        return valid;
    }
    for (const auto& item : indices) {
        if (item.is_number_integer() && item.get<long long>() >= 0 &&
            static_cast<unsigned long long>(item.get<long long>()) < list.size()) {
            valid.push_back(static_cast<std::size_t>(item.get<long long>()));
        }
    }
    return valid;
}

} // namespace vistaro
