#include "tagmend/sync/field_reader.hpp"

#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/file_type.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace tagmend {

namespace {

// The member in which ExifTool names why it could not read a file ("File format error").
constexpr std::string_view READ_ERROR_TAG = "ExifTool:Error";

// Returns the options of a read: "-json", "-G1", ExifTool's read error and the 12 tags.
std::vector<std::string> read_options()
{
    std::vector<std::string> options{"-json", "-G1", "-" + std::string{READ_ERROR_TAG}, "-IPTC:CodedCharacterSet",
                                     std::string{suite::IPTC_PRESENCE_OPTION}};
    for (const auto& spec : FIELD_MAP) {
        options.push_back("-" + std::string{spec.iptc_tag});
        options.push_back("-" + std::string{spec.xmp_tag});
    }
    return options;
}

// Reads unmarked IPTC as the suite's writes will take it (suite::read_unmarked_iptc_as_written):
// otherwise a sync would compare, and copy into XMP, the Latin-1 reading "Â©" of a UTF-8 "©".
void read_unmarked_iptc_as_written(FieldRecord& record)
{
    std::vector<std::string*> items;
    for (auto& [name, pair] : record.pairs) {
        for (auto& item : pair.iptc) {
            items.push_back(&item);
        }
    }
    suite::read_unmarked_iptc_as_written(items);
}

} // namespace

FieldRecord fields_from_object(const nlohmann::json& object, bool heif)
{
    FieldRecord record;
    record.has_iptc = !heif;
    if (auto error = suite::member_text(object, std::string{READ_ERROR_TAG}); error && !error->empty()) {
        // ExifTool could not read the file: its fields are unknown, never "in sync".
        record.read_failed = true;
        record.read_error = std::move(*error);
        return record;
    }
    record.iptc_found = !heif && suite::iptc_before(object) == suite::IptcBefore::present;
    for (const auto& spec : FIELD_MAP) {
        FieldPair pair{suite::tag_list(object, spec.iptc_tag), suite::tag_list(object, spec.xmp_tag)};
        if (spec.name != KEYWORDS_FIELD) {
            // A text field is one text; a value that came as a list is shown as its joined items.
            for (auto* side : {&pair.iptc, &pair.xmp}) {
                if (side->size() > 1) {
                    *side = {joined_items(*side)};
                } else if (side->size() == 1 && side->front().empty()) {
                    side->clear();
                }
            }
        }
        record.pairs[std::string{spec.name}] = std::move(pair);
    }
    if (record.has_iptc && suite::member_text(object, "IPTC:CodedCharacterSet").value_or("") != "UTF8") {
        read_unmarked_iptc_as_written(record);
    }
    return record;
}

FieldData read_fields_batch(const std::vector<std::string>& filepaths, std::size_t batch_size,
                            const ProgressCallback& progress_callback, suite::ExiftoolBatch* et_batch,
                            ExiftoolLocator* locator, const suite::ExiftoolLog& log)
{
    FieldData field_data;
    const std::size_t total = filepaths.size();
    const std::vector<std::string> options = read_options();
    const ReadChannel channel{et_batch, locator, std::nullopt};
    for (std::size_t i = 0; i < total; i += batch_size) {
        const std::vector<std::string> slice(filepaths.begin() + static_cast<std::ptrdiff_t>(i),
                                             filepaths.begin() + static_cast<std::ptrdiff_t>(std::min(total, i + batch_size)));
        FieldRecord unread;
        unread.read_failed = true;
        try {
            const SliceAnswer answer = read_slice(options, slice, channel, log);
            for (const auto& [path, object] : answer.objects) {
                field_data[path] = fields_from_object(object, suite::is_heif_file(path));
            }
            // Unread photos and those whose names ExifTool cannot be given (logged) are not in sync:
            // their fields are unknown.
            for (const auto& list : {&answer.unread, &answer.skipped}) {
                for (const auto& path : *list) {
                    field_data[path] = unread;
                }
            }
        } catch (const std::exception& error) {
            if (log) {
                log(suite::ExiftoolLogLevel::warning,
                    "read_fields_batch error at offset " + std::to_string(i) + ": " + error.what());
            }
            for (const auto& path : slice) {
                field_data[path] = unread;
            }
        }
        if (progress_callback) {
            progress_callback(std::min(i + batch_size, total), total);
        }
    }
    return field_data;
}

} // namespace tagmend
