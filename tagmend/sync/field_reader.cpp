#include "tagmend/sync/field_reader.hpp"

#include "suite/exiftool/grouped_fields.hpp"
#include "suite/file_type.hpp"

#include "platform/utf8.hpp"
#include "suite/exiftool/exact_json.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace tagmend {

namespace {

// Returns the options of a read: "-json", "-G1" and the 12 tags.
std::vector<std::string> read_options()
{
    std::vector<std::string> options{"-json", "-G1", "-IPTC:CodedCharacterSet", "-File:CurrentIPTCDigest"};
    for (const auto& spec : FIELD_MAP) {
        options.push_back("-" + std::string{spec.iptc_tag});
        options.push_back("-" + std::string{spec.xmp_tag});
    }
    return options;
}

// The characters ExifTool's Latin charset (Windows-1252) gives the bytes 0x80..0x9F, by byte.
constexpr std::array<char16_t, 32> CP1252_HIGH{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns the bytes ExifTool read as this text with its Latin charset, or nothing for a text
// that reading cannot give.
std::optional<std::string> latin1_bytes(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]) & 0x3F; };
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | next(1);
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | (next(1) << 6) | next(2);
            i += 3;
        } else {
            return std::nullopt;
        }
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            bytes += static_cast<char>(cp);
            continue;
        }
        const auto found = std::find(CP1252_HIGH.begin(), CP1252_HIGH.end(), static_cast<char16_t>(cp));
        if (cp > 0xFFFF || found == CP1252_HIGH.end()) {
            return std::nullopt;
        }
        bytes += static_cast<char>(0x80 + (found - CP1252_HIGH.begin()));
    }
    return bytes;
}

// Reads unmarked IPTC as the suite's writes will take it: ExifTool decodes it as Latin-1, but when
// the bytes of every IPTC value read are well-formed UTF-8 the next write only marks them UTF-8
// ("©" stored as UTF-8 stays "©"), so those values are taken as UTF-8 here too. Otherwise a sync
// would compare, and copy into XMP, the Latin-1 reading "Â©".
void read_unmarked_iptc_as_written(FieldRecord& record)
{
    std::vector<std::pair<std::string*, std::string>> decoded;
    for (auto& [name, pair] : record.pairs) {
        for (auto& item : pair.iptc) {
            const auto bytes = latin1_bytes(item);
            if (!bytes) {
                return;
            }
            if (*bytes != item) {
                if (!platform::is_valid_utf8(*bytes)) {
                    return;
                }
                decoded.emplace_back(&item, *bytes);
            }
        }
    }
    for (auto& [item, text] : decoded) {
        *item = std::move(text);
    }
}

} // namespace

FieldRecord fields_from_object(const nlohmann::json& object, bool heif)
{
    FieldRecord record;
    record.has_iptc = !heif;
    // ExifTool gives the digest of the photo's IPTC only when it holds IPTC records (not for PNG,
    // whose IPTC shows in the values read).
    record.iptc_found = false;
    for (const auto& [key, value] : object.items()) {
        record.iptc_found = record.iptc_found || key == "File:CurrentIPTCDigest" || key.starts_with("IPTC");
    }
    record.iptc_found = record.iptc_found && !heif;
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
