#include "tagmend/sync/face_reader.hpp"

#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "tagmend/sync/face_parsers.hpp"
#include "tagmend/sync/json_values.hpp"

#include <algorithm>
#include <optional>

namespace tagmend {

namespace {

// Returns the options of a face read.
std::vector<std::string> read_options()
{
    std::vector<std::string> options{"-json", "-G1", "-struct"};
    for (const auto tag : FACE_READ_TAGS) {
        options.emplace_back(tag);
    }
    return options;
}

// Returns the face data of one photo's answer object; data the parsers refuse (a dimension or
// area that is no number, a member of the wrong kind) marks only this photo read_failed, with
// a warning, so the other photos of its slice are still read.
ImageFaceTags photo_face_tags(const std::string& filepath, const nlohmann::json& object,
                              const suite::ExiftoolLog& log)
{
    try {
        return face_tags_from_object(filepath, object);
    } catch (const std::exception& error) {
        if (log) {
            log(suite::ExiftoolLogLevel::warning,
                "read_face_tags_batch: face data of " + suite::printable_path(filepath) + " not read: " + error.what());
        }
        ImageFaceTags unread;
        unread.filepath = filepath;
        unread.read_failed = true;
        return unread;
    }
}

} // namespace

ImageFaceTags face_tags_from_object(const std::string& filepath, const nlohmann::json& object)
{
    nlohmann::json entry = nlohmann::json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const auto colon = key.find(':');
        entry[colon == std::string::npos ? key : key.substr(colon + 1)] = it.value();
    }
    ImageFaceTags tags;
    tags.filepath = filepath;
    // The size from the file's own header before a stray EXIF copy, whatever the keys' order.
    static const nlohmann::json no_size;
    const auto size = [&](std::string_view name) -> const nlohmann::json& {
        const auto* member = suite::grouped_member(object, suite::SIZE_GROUPS, name, suite::OtherGroups::taken_last);
        return member != nullptr ? *member : no_size;
    };
    tags.image_w = value_integer(size("ImageWidth"));
    tags.image_h = value_integer(size("ImageHeight"));
    auto [mwg, applied] = _parse_mwg_regions(entry);
    if (!applied.empty()) {
        const long long aw = value_integer(member_or_null(applied, "W"));
        const long long ah = value_integer(member_or_null(applied, "H"));
        if (aw > 0 && ah > 0) {
            tags.image_w = aw;
            tags.image_h = ah;
        }
    }
    tags.mwg_regions = std::move(mwg);
    tags.mp_regions = _parse_mp_regions(entry);
    tags.acdsee_regions = _parse_acdsee_regions(entry);
    // The structures as read, so a write keeps what the suite does not model.
    const auto structure = [&](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (const auto& value = member_or_null(entry, key); value.is_object() && !value.empty()) {
                return value;
            }
        }
        return nlohmann::json::object();
    };
    tags.mwg_info = structure({"RegionInfo"});
    tags.mp_info = structure({"RegionInfoMP"});
    tags.acdsee_info = structure({"RegionInfoACDSee", "Regions"});
    tags.iptc_names = _parse_iptc_person_in_image(entry);
    tags.dc_subjects = trimmed_text_list(entry, "Subject");
    return tags;
}

FaceData read_face_tags_batch(const std::vector<std::string>& filepaths, std::size_t batch_size,
                              const ProgressCallback& progress_callback, FaceExiftool* et,
                              ExiftoolLocator* locator, const suite::ExiftoolLog& log)
{
    FaceData face_data;
    const std::size_t total = filepaths.size();
    std::size_t parsed_count = 0;
    const std::vector<std::string> options = read_options();
    // One-shot runs need the ACDSee config in a file of their own.
    std::optional<AcdseeRegionsConfig> config;
    ReadChannel channel{et != nullptr ? &et->batch() : nullptr, locator, std::nullopt};
    const auto count = [&] {
        ++parsed_count;
        if (progress_callback) {
            progress_callback(parsed_count, total);
        }
    };
    for (std::size_t i = 0; i < total; i += batch_size) {
        const std::vector<std::string> slice(filepaths.begin() + static_cast<std::ptrdiff_t>(i),
                                             filepaths.begin() + static_cast<std::ptrdiff_t>(std::min(total, i + batch_size)));
        const std::size_t counted_before = parsed_count;
        try {
            if (et == nullptr && !config) {
                config.emplace();
                channel.config = config->path();
            }
            const SliceAnswer answer = read_slice(options, slice, channel, log);
            for (const auto& path : slice) {
                const auto it = answer.objects.find(path);
                if (it != answer.objects.end()) {
                    face_data[path] = photo_face_tags(path, it->second, log);
                } else {
                    ImageFaceTags unread;
                    unread.filepath = path;
                    unread.read_failed =
                        std::find(answer.skipped.begin(), answer.skipped.end(), path) == answer.skipped.end();
                    face_data[path] = std::move(unread);
                }
                count();
            }
        } catch (const std::exception& error) {
            if (log) {
                log(suite::ExiftoolLogLevel::warning,
                    "read_face_tags_batch error at offset " + std::to_string(i) + ": " + error.what());
            }
            for (const auto& path : slice) {
                ImageFaceTags unread;
                unread.filepath = path;
                unread.read_failed = true;
                face_data[path] = std::move(unread);
            }
            while (parsed_count < counted_before + slice.size()) {
                count();
            }
        }
    }
    return face_data;
}

} // namespace tagmend
