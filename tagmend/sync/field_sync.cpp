#include "tagmend/sync/field_sync.hpp"

#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/write_report.hpp"
#include "tagmend/sync/field_reader.hpp"
#include "tagmend/sync/json_values.hpp"
#include "platform/text.hpp"

#include <stdexcept>

namespace tagmend {

namespace {

// One planned assignment of a sync write.
struct Assignment {
    std::string_view tag;
    std::vector<std::string> items;
    bool list = false;
};

// Returns the tag a write of the XMP side assigns: a language alternative in its default
// language only, so the other languages stay.
std::string_view xmp_write_tag(const FieldSpec& spec) noexcept
{
    return spec.xmp_tag == "XMP-dc:Description" ? std::string_view{"XMP-dc:Description-x-default"} : spec.xmp_tag;
}

// Returns whether the two sides of a field are in step: equal, or the IPTC side is the XMP side
// cut to its IPTC byte limit (item by item for the keywords).
bool pair_in_step(const FieldSpec& spec, const FieldPair& pair)
{
    if (pair.iptc.size() != pair.xmp.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pair.iptc.size(); ++i) {
        if (!suite::iptc_in_step(spec.iptc_tag, pair.iptc[i], pair.xmp[i])) {
            return false;
        }
    }
    return true;
}

// Returns whether the IPTC side holds ExifTool's own cuts of the XMP side (each item in step or
// such a cut, at least one a cut): then IPTC is mended from XMP, whichever side is master.
bool iptc_holds_exiftool_cuts(const FieldSpec& spec, const FieldPair& pair)
{
    if (pair.iptc.size() != pair.xmp.size()) {
        return false;
    }
    bool any = false;
    for (std::size_t i = 0; i < pair.iptc.size(); ++i) {
        const bool cut = suite::exiftool_cut_of(spec.iptc_tag, pair.iptc[i], pair.xmp[i]);
        if (!cut && !suite::iptc_in_step(spec.iptc_tag, pair.iptc[i], pair.xmp[i])) {
            return false;
        }
        any = any || cut;
    }
    return any;
}

// Returns the items as the written side gets them: cut to the IPTC byte limit when they go to IPTC.
std::vector<suite::IptcValue> written_items(const FieldSpec& spec, const std::vector<std::string>& items, bool into_iptc)
{
    std::vector<suite::IptcValue> written;
    for (const auto& item : items) {
        written.push_back(into_iptc ? suite::cut_for_iptc(spec.iptc_tag, item) : suite::IptcValue{item});
    }
    return written;
}

// Returns the items joined by ", ", each cut one followed by its note.
std::string joined_with_notes(const std::vector<suite::IptcValue>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i].text + suite::cut_note(items[i]);
    }
    return text;
}

// Returns whether a text holds only white space.
bool is_blank_text(const std::string& text)
{
    return platform::trimmed(text).empty();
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
        if (!pair_in_step(spec, record.pair(spec.name))) {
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
        if (pair_in_step(spec, pair)) {
            continue;
        }
        const auto& master = iptc_master ? pair.iptc : pair.xmp;
        const bool into_other = !master.empty();
        // A longer XMP value is never replaced by its cut IPTC copy.
        const bool into_xmp = into_other == iptc_master && !iptc_holds_exiftool_cuts(spec, pair);
        const auto& source = into_xmp ? pair.iptc : pair.xmp;
        const auto& target = into_xmp ? pair.xmp : pair.iptc;
        const bool list = spec.name == KEYWORDS_FIELD;
        std::vector<suite::IptcValue> written = written_items(spec, source, !into_xmp);
        std::vector<std::string> texts;
        for (const auto& item : written) {
            texts.push_back(item.text);
        }
        plan.push_back(Assignment{into_xmp ? xmp_write_tag(spec) : spec.iptc_tag, std::move(texts), list});
        writes_iptc = writes_iptc || !into_xmp;
        changes.push_back(ChangeRecord{std::string{spec.name}, joined_items(target), joined_with_notes(written),
                                       into_xmp ? "XMP←IPTC" : "IPTC←XMP"});
    }
    const suite::PhotoPaths paths = suite::prepare_photo_paths({filepath});
    if (paths.usable.empty()) {
        throw std::invalid_argument("ExifTool cannot be given the path " + suite::printable_path(filepath));
    }
    const std::string& file = paths.usable.front().for_tool;
    suite::ExiftoolArgs args;
    if (writes_iptc) {
        suite::add_iptc_utf8_conversion(args, {file}, suite::DigestCare::keep);
    }
    args.option("-overwrite_original");
    if (writes_iptc) {
        suite::mark_iptc_utf8(args);
    }
    // Each pair ends in step, so a digest that agreed with the IPTC still does; IPTC made from
    // nothing gets a current digest.
    suite::keep_iptc_digest(args, fields.iptc_found ? suite::IptcBefore::present : suite::IptcBefore::absent);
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
    // Read again just before the write: the run read it ahead, and a value another program saved
    // meanwhile must not be overwritten from that older read.
    const FieldData now = read_fields_batch({filepath}, 1, {}, &et_batch, nullptr, {});
    const auto held = now.find(filepath);
    if (held == now.end() || held->second.read_failed) {
        const std::string why = held == now.end() ? std::string{} : held->second.read_error;
        return failure("Error: the photo could not be read" + (why.empty() ? std::string{} : ": " + why));
    }
    auto [args, changes] = _build_sync_args(filepath, held->second, iptc_master);
    if (!args) {
        return {false, {}};
    }
    try {
        const suite::BatchReply reply = et_batch.execute_reply(*args);
        if (reply.out == suite::EXIFTOOL_TIMEOUT_REPLY) {
            return failure("Timeout (exiftool restarted)");
        }
        const suite::WriteReport report = suite::parse_write_report(reply.out, reply.err);
        if (report.updated >= 1 && report.failed == 0) {
            if (report.problem_lines.empty()) {
                return {true, std::move(changes)};
            }
            // A warning may stand for a part ExifTool refused (XMP it rewrites only with "-m")
            // while the rest, the IPTC digest say, was updated: only pairs read back in step count.
            const FieldData back = read_fields_batch({filepath}, 1, {}, &et_batch, nullptr, {});
            const auto found = back.find(filepath);
            if (found != back.end() && !found->second.read_failed && !needs_sync(found->second)) {
                return {true, std::move(changes)};
            }
        }
        // A pair that differed was not written ("0 image files updated"): ExifTool's warning or
        // error line says why; without one, its summary does.
        const std::string trimmed =
            report.problem_lines.empty() ? platform::trimmed(reply.out) : report.problem_lines.front();
        return failure("exiftool: " + (trimmed.empty() ? std::string{"no summary in the reply"} : first_characters(trimmed, 100)));
    } catch (const std::exception& error) {
        return failure(std::string{"Error: "} + error.what());
    }
}

} // namespace tagmend
