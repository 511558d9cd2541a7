// The host's writes of edited fields into the photos: the viewer's and the lightbox's saves, the
// custom-POI save, and the Location and Keyword Painters. Every write is judged by ExifTool's
// output photo by photo; records, cache rows and pushes change only for photos written.

#include "vistaro/host/vistaro_api.hpp"

#include "platform/text.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "vistaro/host/js_meta.hpp"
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

// Returns the list of texts `value`: an item equal to a keyword of `as_read` (what the photo was
// read to hold) exactly as it is, any other trimmed and left out when empty, with `clean`; throws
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

// Returns whether saving `value` into a field changes what the photo was read to hold there
// (`held`; nothing when it could not be read): a value equal to it is not written again, and
// without a read an empty value is not written, as it could only clear what no page showed.
template <typename Value>
bool changes(const std::optional<Value>& held, const Value& value)
{
    return held ? *held != value : !value.empty();
}

// Returns a text field of what the photo was read to hold, or nothing without a read.
std::optional<std::string> held_text(const std::optional<suite::ImageMeta>& read,
                                     std::string suite::ImageMeta::*member)
{
    return read ? std::optional<std::string>{(*read).*member} : std::nullopt;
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
            for (std::size_t i = 0; i < done.size() && i < slice.size(); ++i) {
                if (done[i].written) {
                    done[i].stamp = suite::file_stamp(slice[i].path);
                }
            }
            std::move(done.begin(), done.end(), results.begin() + static_cast<std::ptrdiff_t>(start));
        } catch (const suite::ExiftoolTimeout& error) {
            // What the run wrote before it was stopped is unknown: the files say.
            std::vector<std::size_t> unknown(indices.begin() + static_cast<std::ptrdiff_t>(start),
                                             indices.begin() + static_cast<std::ptrdiff_t>(end));
            for (std::size_t i = start; i < end; ++i) {
                results[i].reason = error.what();
            }
            store_->read_metadata_at(list, unknown);
            reread.insert(reread.end(), unknown.begin(), unknown.end());
        } catch (const std::exception& error) {
            for (std::size_t i = start; i < end; ++i) {
                results[i].reason = error.what();
            }
        }
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (!results[i].written) {
            values_._vlog("not written: " + writes[i].path + ": " + results[i].reason);
        }
    }
    return results;
}

void VistaroAPI::keep_written(ImageList& list, std::size_t idx, const suite::ImageMeta& meta,
                              const std::optional<suite::FileStamp>& stamp)
{
    if (!list.fill(idx, meta)) {
        return;
    }
    if (suite::MetadataCache* cache = store_->meta_cache()) {
        try {
            cache->store_batch_at({{list.path(idx), meta}}, {stamp});
        } catch (const std::exception& error) {
            values_._vlog(std::string{"cache row not written: "} + error.what());
        }
    }
}

void VistaroAPI::push_painted(const ImageList& list, const std::vector<std::size_t>& indices,
                              std::uint64_t generation)
{
    Json records = Json::array();
    for (const std::size_t idx : indices) {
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

ServerHost::Json VistaroAPI::paint_written(ImageList& list, const std::vector<std::size_t>& valid,
                                           const std::vector<PhotoWrite>& writes, std::uint64_t generation,
                                           const std::function<void(std::size_t, suite::ImageMeta&)>& change)
{
    std::vector<std::size_t> changed;
    const auto results = write_photos(list, valid, writes, changed);
    std::size_t updated = 0;
    Json errors = Json::array();
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (!results[i].written) {
            errors.push_back(Json{{"idx", valid[i]}, {"error", results[i].reason}});
            continue;
        }
        ++updated;
        if (auto record = list.record(valid[i])) {
            change(i, record->meta);
            keep_written(list, valid[i], record->meta, results[i].stamp);
            changed.push_back(valid[i]);
        }
    }
    push_painted(list, changed, generation);
    return paint_reply(updated, std::move(errors));
}

bool VistaroAPI::save_all_fields(long long idx, const Json& data)
{
    const std::shared_ptr<ImageList> list = store_->current();
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list->size()) {
        return false;
    }
    if (!data.is_object()) {
        throw std::invalid_argument{"the fields must be an object"};
    }
    std::vector<std::pair<const PlaceField*, std::string>> given_places;
    for (const PlaceField& field : PLACE_FIELDS) {
        if (auto value = text_field(data, field.key, std::nullopt)) {
            given_places.emplace_back(&field, std::move(*value));
        }
    }
    const std::optional<std::string> given_poi = text_field(data, "poi", std::nullopt);
    std::optional<std::pair<double, double>> position;
    const auto lat = data.find("gps_lat");
    const auto lon = data.find("gps_lon");
    if (lat != data.end() && lon != data.end() && !lat->is_null() && !lon->is_null()) {
        position.emplace(coordinate(*lat, "gps_lat", 90.0), coordinate(*lon, "gps_lon", 180.0));
    }
    std::optional<std::string> description = text_field(data, "description", std::nullopt);
    const auto keywords_given = data.find("keywords");
    const bool has_keywords = keywords_given != data.end() && !keywords_given->is_null();
    if (has_keywords) {
        (void)keyword_list(*keywords_given, true); // refused before anything is read or written
    }

    // Only what differs from what the photo holds is written: a field the page sends back as it
    // was shown stays in the photo as it is, in both its copies.
    const auto at = static_cast<std::size_t>(idx);
    const std::optional<suite::ImageMeta> read = read_before_save(*list, at);
    PhotoWrite write{list->path(at), {}};
    std::vector<std::pair<std::string suite::ImageMeta::*, std::string>> places;
    for (auto& [field, value] : given_places) {
        if (changes(held_text(read, field->member), value)) {
            add_twin(write, field->iptc, field->xmp, value);
            places.emplace_back(field->member, std::move(value));
        }
    }
    if (given_poi && changes(held_text(read, &suite::ImageMeta::poi), *given_poi)) {
        write.assignments.emplace_back(POI_TAG, *given_poi);
        places.emplace_back(&suite::ImageMeta::poi, *given_poi);
    }
    if (position && read && read->gps_lat == position->first && read->gps_lon == position->second) {
        position.reset();
    }
    if (position) {
        add_position(write, position->first, position->second, true);
    }
    if (description && !changes(held_text(read, &suite::ImageMeta::description), *description)) {
        description.reset();
    }
    if (description) {
        add_twin(write, "IPTC:Caption-Abstract", "XMP-dc:Description-x-default", *description);
    }
    std::optional<std::vector<std::string>> keywords;
    if (has_keywords) {
        const std::optional<std::vector<std::string>> held = read ? std::optional{read->keywords} : std::nullopt;
        std::vector<std::string> given = keyword_list(*keywords_given, true, held.value_or(std::vector<std::string>{}));
        if (changes(held, given)) {
            keywords = std::move(given);
            add_keywords(write, *keywords);
        }
    }
    if (write.assignments.empty()) {
        return true; // the photo holds every value already
    }
    return save_one(*list, at, write, [&](suite::ImageMeta& meta) {
        for (const auto& [member, value] : places) {
            meta.*member = value;
        }
        if (position) {
            meta.gps_lat = position->first;
            meta.gps_lon = position->second;
        }
        if (description) {
            meta.description = *description;
        }
        if (keywords) {
            meta.keywords = *keywords;
        }
    });
}

std::optional<suite::ImageMeta> VistaroAPI::read_before_save(ImageList& list, std::size_t idx)
{
    std::optional<ImageRecord> record = list.record(idx);
    if (record && !record->meta_loaded) {
        store_->read_metadata_at(list, {idx});
        record = list.record(idx);
    }
    if (!record || !record->meta_loaded) {
        return std::nullopt;
    }
    return std::move(record->meta);
}

bool VistaroAPI::save_one(ImageList& list, std::size_t idx, const PhotoWrite& write,
                          const std::function<void(suite::ImageMeta&)>& change)
{
    std::vector<std::size_t> reread;
    const auto results = write_photos(list, {idx}, {write}, reread);
    if (!results.front().written) {
        return false;
    }
    const auto record = list.record(idx);
    if (!record) {
        return false;
    }
    if (!record->meta_loaded) {
        // A record not read yet takes what the file holds now, written fields included.
        store_->read_metadata_at(list, {idx});
        return true;
    }
    suite::ImageMeta meta = record->meta;
    change(meta);
    keep_written(list, idx, meta, results.front().stamp);
    return true;
}

ServerHost::Json VistaroAPI::save_viewer_fields(long long idx, Json& data)
{
    try {
        if (!data.is_object()) {
            throw std::invalid_argument{"the fields must be an object"};
        }
        const std::string name = platform::trimmed(text_field(data, "poi", std::string{}).value_or(std::string{}));
        if (!name.empty()) {
            try {
                for (const auto& poi : get_custom_pois()) {
                    if (poi["name"] != name) {
                        continue;
                    }
                    if (!poi["lat"].is_null() && !poi["lon"].is_null()) {
                        data["gps_lat"] = poi["lat"];
                        data["gps_lon"] = poi["lon"];
                    }
                    // A part the page did not send (null) is the photo's own, and only fills
                    // when the photo has none.
                    const std::optional<ImageRecord> record =
                        idx >= 0 ? store_->current()->record(static_cast<std::size_t>(idx)) : std::nullopt;
                    for (const PlaceField& field : PLACE_FIELDS) {
                        const auto given = data.find(field.key);
                        const bool unsent = given == data.end() || given->is_null();
                        const bool empty = unsent ? !record || (record->meta.*field.member).empty()
                                                  : given->is_string() && given->get<std::string>().empty();
                        if (empty && poi[field.key].is_string() && !poi[field.key].get<std::string>().empty()) {
                            data[field.key] = poi[field.key];
                        }
                    }
                    break;
                }
            } catch (...) {
                // The save goes on without the POI's position and place.
            }
        }
        if (!save_all_fields(idx, data)) {
            return {{"error", "Failed to write EXIF data"}};
        }
    } catch (const std::exception& error) {
        return {{"error", std::string{"Save failed: "} + error.what()}};
    }
    Json info = get_image_info(idx);
    return info.is_null() ? Json{{"ok", true}} : info;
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
        if (!save_all_fields(idx, data)) {
            return {{"error", "Failed to write EXIF data"}};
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
    std::vector<std::pair<std::string suite::ImageMeta::*, std::string>> places;
    std::optional<std::string> poi;
    std::optional<double> lat;
    std::optional<double> lon;
    try {
        if (!location.is_object()) {
            throw std::invalid_argument{"the location must be an object"};
        }
        for (const PlaceField& field : PLACE_FIELDS) {
            std::string value = text_field(location, field.key, std::string{}).value_or(std::string{});
            if (!value.empty()) {
                places.emplace_back(field.member, std::move(value));
            }
        }
        if (std::string name = text_field(location, "name", std::string{}).value_or(std::string{}); !name.empty()) {
            poi = std::move(name);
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
    // A record not read yet says nothing of the photo's position: the files do.
    std::vector<std::size_t> unread;
    for (const std::size_t idx : valid) {
        const auto record = list->record(idx);
        if (record && !record->meta_loaded) {
            unread.push_back(idx);
        }
    }
    if (!unread.empty()) {
        store_->read_metadata_at(*list, unread);
    }
    std::vector<PhotoWrite> writes;
    std::vector<bool> gets_position;
    for (const std::size_t idx : valid) {
        const auto record = list->record(idx);
        const bool has_gps = record && record->meta.gps_lat != 0.0 && record->meta.gps_lon != 0.0;
        PhotoWrite write{list->path(idx), {}};
        for (const PlaceField& field : PLACE_FIELDS) {
            for (const auto& [member, value] : places) {
                if (member == field.member) {
                    add_twin(write, field.iptc, field.xmp, value);
                }
            }
        }
        if (poi) {
            write.assignments.emplace_back(POI_TAG, *poi);
        }
        if (!has_gps && lat && lon) {
            add_position(write, *lat, *lon, false);
        }
        writes.push_back(std::move(write));
        gets_position.push_back(!has_gps);
    }
    return paint_written(*list, valid, writes, generation, [&](std::size_t i, suite::ImageMeta& meta) {
        for (const auto& [member, value] : places) {
            meta.*member = value;
        }
        if (poi) {
            meta.poi = *poi;
        }
        if (gets_position[i]) {
            if (lat) {
                meta.gps_lat = *lat;
            }
            if (lon) {
                meta.gps_lon = *lon;
            }
        }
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
    // Appending merges onto what each photo holds now, as the batch read takes it: a record that
    // is not loaded, or stale after another program's write, must not wipe keywords. A photo the
    // read did not answer (its run failed or timed out while another answered) is not written.
    std::vector<std::size_t> targets = valid;
    Json unread = Json::array();
    if (!replace) {
        std::vector<std::size_t> answered;
        store_->read_metadata_at(*list, valid, &answered);
        const std::set<std::size_t> known(answered.begin(), answered.end());
        targets.clear();
        for (const std::size_t idx : valid) {
            if (known.contains(idx)) {
                targets.push_back(idx);
            } else {
                unread.push_back(Json{{"idx", idx}, {"error", "The photo's keywords could not be read"}});
            }
        }
    }
    std::vector<PhotoWrite> writes;
    std::vector<std::vector<std::string>> lists;
    for (const std::size_t idx : targets) {
        std::vector<std::string> merged;
        if (replace) {
            merged = clean;
        } else {
            const auto record = list->record(idx);
            std::set<std::string> seen;
            const std::vector<std::string>* sources[] = {record ? &record->meta.keywords : nullptr, &clean};
            for (const auto* source : sources) {
                if (source == nullptr) {
                    continue;
                }
                for (const auto& keyword : *source) {
                    if (seen.insert(keyword).second) {
                        merged.push_back(keyword);
                    }
                }
            }
        }
        PhotoWrite write{list->path(idx), {}};
        add_keywords(write, merged);
        writes.push_back(std::move(write));
        lists.push_back(std::move(merged));
    }
    if (targets.empty()) {
        return paint_reply(0, std::move(unread));
    }
    Json reply = paint_written(*list, targets, writes, generation,
                               [&lists](std::size_t i, suite::ImageMeta& meta) { meta.keywords = lists[i]; });
    for (auto& error : reply["errors"]) {
        unread.push_back(std::move(error));
    }
    reply["errors"] = std::move(unread);
    return reply;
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
