#include "vistaro/host/photo_writes.hpp"

#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "suite/exiftool/write_report.hpp"

#include <algorithm>
#include <string_view>

namespace vistaro {

namespace {

// Printed by ExifTool on both streams after each photo's command, so the output of a run can be
// split per photo.
constexpr std::string_view COMMAND_END = "{vistaro-write-end}";

// Returns whether a tag belongs to the IPTC group.
bool is_iptc(const std::string& tag) noexcept
{
    return tag.starts_with("IPTC:");
}

// Returns whether a tag is written to EXIF: neither IPTC nor XMP ("GPS:GPSLatitude", or a bare
// "GPSLatitude", which ExifTool writes to EXIF first).
bool is_exif(const std::string& tag) noexcept
{
    return !is_iptc(tag) && !tag.starts_with("XMP");
}

// Splits `text` at the lines equal to COMMAND_END: one part per marker, the rest after the last
// marker left out.
std::vector<std::string> split_at_markers(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line{text.data() + pos, end - pos};
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line == COMMAND_END) {
            parts.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.append(line);
        current.push_back('\n');
    }
    return parts;
}

// Keeps the lines of `text` that name no file or name `path` (" - PATH" at the end), so an error
// of another photo's conversion is never taken for this photo's.
std::string lines_about(const std::string& text, const std::string& path)
{
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line{text.data() + pos, end - pos};
        pos = end + 1;
        const auto dash = line.rfind(" - ");
        if (dash == std::string_view::npos || line.substr(dash + 3) == path) {
            kept.append(line);
            kept.push_back('\n');
        }
    }
    return kept;
}

} // namespace

void add_twin(PhotoWrite& write, const std::string& iptc_tag, const std::string& xmp_tag, const std::string& value)
{
    write.assignments.emplace_back(iptc_tag, value);
    write.assignments.emplace_back(xmp_tag, value);
}

void add_keywords(PhotoWrite& write, const std::vector<std::string>& keywords)
{
    add_twin(write, "IPTC:Keywords", "XMP-dc:Subject", "");
    for (const auto& keyword : keywords) {
        add_twin(write, "IPTC:Keywords", "XMP-dc:Subject", keyword);
    }
}

std::vector<PhotoWriteResult> run_photo_writes(const ExiftoolAccess& exiftool, const std::vector<PhotoWrite>& writes,
                                               std::chrono::milliseconds timeout)
{
    std::vector<PhotoWriteResult> results(writes.size());
    std::vector<std::size_t> sent;
    std::vector<std::string> iptc_files;
    std::vector<std::string> unread_iptc_files; // of those, the ones whose IPTC was not read first
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (suite::check_photo_path(writes[i].path) != suite::PathVerdict::ok) {
            results[i].reason = "path cannot be given to ExifTool: " + suite::printable_path(writes[i].path);
            continue;
        }
        if (writes[i].assignments.empty()) {
            // Nothing new to write: the photo already holds what was asked.
            results[i].written = true;
            continue;
        }
        sent.push_back(i);
        const auto& assignments = writes[i].assignments;
        if (!std::any_of(assignments.begin(), assignments.end(), [](const TagValue& a) { return is_iptc(a.first); })) {
            continue;
        }
        if (std::find(iptc_files.begin(), iptc_files.end(), writes[i].path) == iptc_files.end()) {
            iptc_files.push_back(writes[i].path);
        }
        if (writes[i].iptc_before == suite::IptcBefore::unknown &&
            std::find(unread_iptc_files.begin(), unread_iptc_files.end(), writes[i].path) == unread_iptc_files.end()) {
            unread_iptc_files.push_back(writes[i].path);
        }
    }
    if (sent.empty()) {
        return results;
    }
    suite::ExiftoolArgs args;
    if (!iptc_files.empty()) {
        suite::add_iptc_utf8_conversion(args, iptc_files, suite::DigestCare::keep);
        if (!unread_iptc_files.empty()) {
            suite::release_digest_without_iptc(args, unread_iptc_files);
        }
    }
    // The number of commands of each photo sent: an EXIF part goes in a command of its own.
    std::vector<std::size_t> commands_of;
    for (const std::size_t i : sent) {
        const PhotoWrite& write = writes[i];
        const bool iptc = std::any_of(write.assignments.begin(), write.assignments.end(),
                                      [](const TagValue& a) { return is_iptc(a.first); });
        const bool exif = std::any_of(write.assignments.begin(), write.assignments.end(),
                                      [](const TagValue& a) { return is_exif(a.first); });
        // ExifTool edits every IPTC record of the directories it rewrites: IPTC written with EXIF
        // would reach a second record in IFD0 too (a news agency's blank copy), re-encoded. EXIF
        // alone leaves that record as it is, and IPTC alone does not rewrite IFD0.
        const bool apart = iptc && exif;
        if (apart) {
            args.option("-overwrite_original");
            for (const auto& [tag, value] : write.assignments) {
                if (is_exif(tag)) {
                    args.assign(tag, value);
                }
            }
            args.option("-echo3").option(std::string{COMMAND_END}).option("-echo4").option(std::string{COMMAND_END});
            args.file(write.path);
            args.next_command();
        }
        commands_of.push_back(apart ? 2 : 1);
        args.option("-overwrite_original");
        if (iptc) {
            suite::mark_iptc_utf8(args);
            suite::keep_iptc_digest(args, write.iptc_before);
        }
        for (const auto& [tag, value] : write.assignments) {
            if (!(apart && is_exif(tag))) {
                args.assign(tag, is_iptc(tag) ? suite::cut_for_iptc(tag, value).text : value);
            }
        }
        args.option("-echo3").option(std::string{COMMAND_END}).option("-echo4").option(std::string{COMMAND_END});
        args.file(write.path);
        if (i != sent.back()) {
            args.next_command();
        }
    }
    const suite::ExiftoolRun run = exiftool._et_run(args, timeout);
    const std::vector<std::string> outs = split_at_markers(run.out);
    const std::vector<std::string> errs = split_at_markers(run.err);
    std::size_t part = 0;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        PhotoWriteResult& result = results[sent[k]];
        const std::string& path = writes[sent[k]].path;
        // Written when every command of the photo wrote it; in part when one of them did (each
        // command runs whatever the one before it did); the reason is the first failure's.
        result.written = true;
        bool wrote_some = false;
        std::size_t failed_command = 0;
        for (std::size_t c = 0; c < commands_of[k]; ++c, ++part) {
            std::string why;
            if (part >= outs.size() || part >= errs.size()) {
                why = "ExifTool ended before this photo";
            } else {
                const suite::ExiftoolRun command{0, outs[part], lines_about(errs[part], path)};
                const suite::WriteOutcome outcome = suite::judge_write(command, 1, false);
                if (outcome.all_written) {
                    wrote_some = true;
                    continue;
                }
                why = suite::explain_refused_write(path,
                                                   suite::failure_reason(outcome, "ExifTool did not write the photo"));
            }
            if (result.written) {
                result.written = false;
                result.reason = std::move(why);
                failed_command = c;
            }
        }
        result.partly = !result.written && wrote_some;
        if (result.partly) {
            // The photo's first command writes its position, the next the other fields.
            result.reason = (failed_command > 0 ? "The position was written, the other fields were not: "
                                                : "The other fields were written, the position was not: ") +
                            result.reason;
        }
    }
    return results;
}

std::string unread_reason(const std::string& why)
{
    const std::string text = "The photo could not be read, so it was not written";
    return why.empty() ? text : text + ": " + why;
}

std::chrono::milliseconds group_write_timeout(std::size_t photos) noexcept
{
    return std::max<std::chrono::milliseconds>(std::chrono::seconds{60},
                                               std::chrono::seconds{3} * static_cast<std::int64_t>(photos));
}

} // namespace vistaro
