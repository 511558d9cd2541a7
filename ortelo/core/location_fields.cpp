#include "ortelo/core/location_fields.hpp"

#include "ortelo/core/et_runner.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/photo_formats.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"
#include "suite/exiftool/write_report.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <functional>

namespace ortelo {

namespace {

// One location field: its record member, IPTC tag (empty for the POI) and XMP tag.
struct FieldTags {
    std::string LocationFields::*member;
    std::string_view iptc;
    std::string_view xmp;
};

constexpr std::array<FieldTags, 5> FIELDS{{
    {&LocationFields::country, "IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"},
    {&LocationFields::state, "IPTC:Province-State", "XMP-photoshop:State"},
    {&LocationFields::city, "IPTC:City", "XMP-photoshop:City"},
    {&LocationFields::sublocation, "IPTC:Sub-location", "XMP-iptcCore:Location"},
    {&LocationFields::poi, "", "XMP-iptcExt:LocationShownLocationName"},
}};

// Returns whether any IPTC field has a value.
bool has_iptc_value(const LocationFields& values) noexcept
{
    return std::any_of(FIELDS.begin(), FIELDS.end(),
                       [&](const FieldTags& f) { return !f.iptc.empty() && !(values.*f.member).empty(); });
}

// Starts a write: the IPTC conversion of `files` when IPTC is written, then the write's options.
// A write of both sides keeps the IPTC digest (its IPTC values equal their XMP twins; the photos
// were not read first: a digest without IPTC goes first, a stale one stays stale); one of IPTC
// alone leaves it as it is.
void start_write(suite::ExiftoolArgs& args, const LocationFields& values, const std::vector<std::string>& files,
                 bool iptc_only)
{
    const bool iptc = has_iptc_value(values);
    if (iptc) {
        suite::add_iptc_utf8_conversion(args, files, iptc_only ? suite::DigestCare::leave : suite::DigestCare::keep);
        if (!iptc_only) {
            suite::release_digest_without_iptc(args, files);
        }
    }
    args.option("-overwrite_original").option("-charset").option("utf8");
    if (iptc) {
        suite::mark_iptc_utf8(args);
        if (!iptc_only) {
            suite::keep_iptc_digest(args, suite::IptcBefore::unknown);
        }
    }
}

// Adds the assignments of every non-empty value, IPTC (cut to its byte limit, which the run log
// tells) then XMP per field; with `iptc_only`, the place fields go to IPTC only (the POI always to
// XMP).
void add_field_assignments(suite::ExiftoolArgs& args, const LocationFields& values, bool iptc_only)
{
    for (const auto& field : FIELDS) {
        const std::string& value = values.*field.member;
        if (value.empty()) {
            continue;
        }
        if (!field.iptc.empty()) {
            const suite::IptcValue iptc = suite::cut_for_iptc(field.iptc, value);
            if (iptc.cut_to) {
                log().info("{}={}{}", field.iptc, iptc.text, suite::cut_note(iptc));
            }
            args.assign(field.iptc, iptc.text);
            if (iptc_only) {
                continue;
            }
        }
        args.assign(field.xmp, value);
    }
}

// Judges a one-photo write run: (written, trimmed output).
std::pair<bool, std::string> judge_single(const suite::ExiftoolRun& run, const suite::ExiftoolArgs& args)
{
    const auto outcome = suite::judge_write(run, 1, opens_with_condition(args));
    std::string message = platform::trimmed(run.out);
    if (outcome.all_written) {
        return {true, message};
    }
    if (message.empty()) {
        return {false, suite::failure_reason(outcome, "unexpected: " + platform::trimmed(run.err))};
    }
    return {false, outcome.reason.empty() ? message : message + "\n" + outcome.reason};
}

// Returns the message for a path that cannot be given to ExifTool.
std::string refused_message(const std::string& path)
{
    return "path not usable for ExifTool: " + suite::printable_path(path);
}

// Writes `values` to the one photo `filepath` with arguments for `channel`, run by `run`; with
// `iptc_only`, the place fields go to IPTC only unless the format lacks IPTC. Returns (written,
// ExifTool's trimmed output or why nothing was written); never throws.
std::pair<bool, std::string> write_one_photo(const std::string& filepath, const LocationFields& values,
                                             suite::ArgumentChannel channel, bool iptc_only,
                                             const std::function<suite::ExiftoolRun(const suite::ExiftoolArgs&)>& run)
{
    if (values.empty()) {
        return {false, "nothing to write"};
    }
    const auto paths = suite::prepare_photo_paths({filepath}, et_runner().profile().log);
    if (paths.usable.empty()) {
        return {false, refused_message(filepath)};
    }
    try {
        const auto tool_paths = paths.for_tool();
        suite::ExiftoolArgs args{channel};
        // A format without IPTC gets the XMP copies, which its readers take, so the place is seen.
        const bool to_iptc_only = iptc_only && !lacks_iptc("", tool_paths.front());
        start_write(args, values, tool_paths, to_iptc_only);
        add_field_assignments(args, values, to_iptc_only);
        args.file(tool_paths.front());
        return judge_single(run(args), args);
    } catch (const suite::ExiftoolTimeout&) {
        return {false, "exiftool timeout"};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}

// Fills a record from one answer object: IPTC fields (XMP for formats without IPTC; a blank
// first IPTC record yields to a second one; unmarked IPTC read by the suite's one rule), POI from XMP.
LocationFields record_from(nlohmann::json object)
{
    suite::read_unmarked_iptc_as_written(object);
    const bool xmp_side = lacks_iptc(suite::member_text(object, "File:FileType").value_or(""),
                                     suite::member_text(object, "SourceFile").value_or(""));
    LocationFields record;
    for (const auto& field : FIELDS) {
        const std::string_view tag = (field.iptc.empty() || xmp_side) ? field.xmp : field.iptc;
        record.*field.member = suite::tag_text(object, tag);
    }
    return record;
}

} // namespace

std::chrono::seconds read_batch_timeout(std::size_t count) noexcept
{
    return std::max(std::chrono::seconds{30}, std::chrono::seconds{2 * static_cast<long long>(count)});
}

std::chrono::seconds write_batch_timeout(std::size_t count) noexcept
{
    return std::max(std::chrono::seconds{60}, std::chrono::seconds{3 * static_cast<long long>(count)});
}

std::map<std::string, LocationFields> et_read_iptc_batch(const std::vector<std::string>& filepaths)
{
    std::map<std::string, LocationFields> records;
    if (filepaths.empty()) {
        return records;
    }
    const auto paths = suite::prepare_photo_paths(filepaths, et_runner().profile().log);
    if (!paths.usable.empty()) {
        try {
            suite::ExiftoolArgs args;
            args.option("-json").option("-G1").option("-File:FileType").option("-IPTC:CodedCharacterSet");
            for (const auto& field : FIELDS) {
                if (!field.iptc.empty()) {
                    args.option("-" + std::string{field.iptc});
                }
                args.option("-" + std::string{field.xmp});
            }
            const auto tool_paths = paths.for_tool();
            for (const auto& path : tool_paths) {
                args.file(path);
            }
            const auto run = _et_run(args, read_batch_timeout(filepaths.size()));
            if (!platform::trimmed(run.out).empty()) {
                std::vector<nlohmann::json> surplus;
                const auto found =
                    suite::index_by_source_file(suite::parse_exiftool_json(run.out), tool_paths, &surplus);
                for (const auto& path : paths.usable) {
                    if (const auto it = found.find(path.for_tool); it != found.end()) {
                        records[path.given] = record_from(it->second);
                    }
                }
                for (const auto& object : surplus) {
                    records[suite::member_text(object, "SourceFile").value_or("")] = record_from(object);
                }
            }
        } catch (const std::exception& error) {
            log().error("et_read_iptc_batch failed: {}", error.what());
        }
    }
    for (const auto& path : filepaths) {
        records.try_emplace(path);
    }
    return records;
}

std::pair<bool, std::string> et_write_iptc(const std::string& filepath, const LocationFields& values)
{
    return write_one_photo(filepath, values, suite::ArgumentChannel::argument_file, false,
                           [](const suite::ExiftoolArgs& args) {
                               return _et_run(args, ET_DEFAULT_TIMEOUT, &_et_write_lock());
                           });
}

std::tuple<int, int, std::string> et_write_iptc_batch(const std::vector<std::string>& filepaths,
                                                      const LocationFields& values)
{
    const int total = static_cast<int>(filepaths.size());
    if (values.empty()) {
        return {0, total, "nothing to write"};
    }
    const auto paths = suite::prepare_photo_paths(filepaths, et_runner().profile().log);
    std::string left_out;
    if (paths.left_out() > 0) {
        left_out = std::to_string(paths.left_out()) + " path(s) not usable for ExifTool";
    }
    if (paths.usable.empty()) {
        return {0, total, left_out};
    }
    try {
        const auto tool_paths = paths.for_tool();
        suite::ExiftoolArgs args;
        start_write(args, values, tool_paths, false);
        add_field_assignments(args, values, false);
        for (const auto& path : tool_paths) {
            args.file(path);
        }
        const auto run = _et_run(args, write_batch_timeout(filepaths.size()), &_et_write_lock());
        const auto outcome = suite::judge_write(run, tool_paths.size(), opens_with_condition(args));
        std::string message = platform::trimmed(run.out);
        if (!outcome.reason.empty()) {
            message += (message.empty() ? "" : "\n") + outcome.reason;
        }
        if (!left_out.empty()) {
            message += (message.empty() ? "" : "\n") + left_out;
        }
        const int written = static_cast<int>(outcome.written);
        return {written, total - written, message};
    } catch (const suite::ExiftoolTimeout&) {
        return {0, total, "exiftool timeout"};
    } catch (const std::exception& error) {
        return {0, total, error.what()};
    }
}

std::pair<bool, std::string> write_iptc_location(const std::string& filepath, const LocationFields& values,
                                                 std::chrono::milliseconds timeout)
{
    auto [written, message] =
        write_one_photo(filepath, values, suite::ArgumentChannel::command_line, true,
                        [timeout](const suite::ExiftoolArgs& args) { return _et_run_command_line(args, timeout); });
    if (!written) {
        // Its caller prints the reason on one line: ExifTool's warning or error line when there is one.
        const auto reason = message.rfind('\n');
        const std::string_view last{message.c_str() + (reason == std::string::npos ? 0 : reason + 1)};
        if (last.starts_with("Warning: ") || last.starts_with("Error: ")) {
            message = std::string{last};
        }
    }
    return {written, message};
}

} // namespace ortelo
