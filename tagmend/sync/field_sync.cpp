#include "tagmend/sync/field_sync.hpp"

#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/write_report.hpp"
#include "tagmend/sync/json_values.hpp"

#include <stdexcept>

namespace tagmend {

namespace {

// One planned assignment of a sync write.
struct Assignment {
    std::string_view tag;
    std::vector<std::string> items;
    bool list = false;
};

// Returns whether a text holds only white space.
bool is_blank_text(const std::string& text)
{
    return trim_text(text).empty();
}

// Returns a failure with one record holding the reason.
std::pair<bool, std::vector<ChangeRecord>> failure(std::string reason)
{
    return {false, {ChangeRecord{std::move(reason), {}, {}, {}}}};
}

} // namespace

FieldPair FieldRecord::pair(std::string_view name) const
{
    const auto it = pairs.find(std::string{name});
    return it == pairs.end() ? FieldPair{} : it->second;
}

bool needs_sync(const FieldRecord& record)
{
    if (record.read_failed || !record.has_iptc) {
        return false;
    }
    for (const auto& spec : FIELD_MAP) {
        const FieldPair pair = record.pair(spec.name);
        if (pair.iptc != pair.xmp) {
            return true;
        }
    }
    return false;
}

std::pair<std::optional<suite::ExiftoolArgs>, std::vector<ChangeRecord>>
_build_sync_args(const std::string& filepath, const FieldRecord& fields, bool iptc_master)
{
    std::vector<ChangeRecord> changes;
    if (!needs_sync(fields)) {
        return {std::nullopt, std::move(changes)};
    }
    std::vector<Assignment> plan;
    bool writes_iptc = false;
    for (const auto& spec : FIELD_MAP) {
        const FieldPair pair = fields.pair(spec.name);
        if (pair.iptc == pair.xmp) {
            continue;
        }
        const auto& master = iptc_master ? pair.iptc : pair.xmp;
        const auto& other = iptc_master ? pair.xmp : pair.iptc;
        const bool into_other = !master.empty();
        const bool into_xmp = into_other == iptc_master;
        const auto& source = into_other ? master : other;
        const auto& target = into_other ? other : master;
        const bool list = spec.name == KEYWORDS_FIELD;
        plan.push_back(Assignment{into_xmp ? spec.xmp_tag : spec.iptc_tag, source, list});
        writes_iptc = writes_iptc || !into_xmp;
        changes.push_back(ChangeRecord{std::string{spec.name}, joined_items(target), joined_items(source),
                                       into_xmp ? "XMP←IPTC" : "IPTC←XMP"});
    }
    const suite::PhotoPaths paths = suite::prepare_photo_paths({filepath});
    if (paths.usable.empty()) {
        throw std::invalid_argument("ExifTool cannot be given the path " + suite::printable_path(filepath));
    }
    const std::string& file = paths.usable.front().for_tool;
    suite::ExiftoolArgs args;
    if (writes_iptc) {
        suite::add_iptc_utf8_conversion(args, {file});
    }
    args.option("-overwrite_original");
    if (writes_iptc) {
        suite::mark_iptc_utf8(args);
    }
    for (const auto& assignment : plan) {
        if (assignment.list) {
            args.assign(assignment.tag, "");
            for (const auto& item : assignment.items) {
                if (!is_blank_text(item)) {
                    args.assign(assignment.tag, item);
                }
            }
        } else {
            args.assign(assignment.tag, joined_items(assignment.items));
        }
    }
    args.file(file);
    return {std::move(args), std::move(changes)};
}

std::pair<bool, std::vector<ChangeRecord>> sync_file_batch(suite::ExiftoolBatch& et_batch, const std::string& filepath,
                                                           const FieldRecord& fields, bool iptc_master)
{
    if (fields.read_failed) {
        return failure("Error: the photo could not be read");
    }
    auto [args, changes] = _build_sync_args(filepath, fields, iptc_master);
    if (!args) {
        return {false, {}};
    }
    try {
        const std::string reply = et_batch.execute(*args);
        if (reply == suite::EXIFTOOL_TIMEOUT_REPLY) {
            return failure("Timeout (exiftool restarted)");
        }
        const suite::WriteReport report = suite::parse_write_report(reply);
        if (report.written() >= 1 && report.failed == 0) {
            return {true, std::move(changes)};
        }
        const std::string trimmed = trim_text(reply);
        return failure("exiftool: " + (trimmed.empty() ? std::string{"no summary in the reply"} : first_characters(trimmed, 100)));
    } catch (const std::exception& error) {
        return failure(std::string{"Error: "} + error.what());
    }
}

} // namespace tagmend
