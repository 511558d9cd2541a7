#include "ortelo/core/ai_fields.hpp"

#include "ortelo/core/constants.hpp"
#include "ortelo/core/et_runner.hpp"
#include "ortelo/core/photo_formats.hpp"
#include "ortelo/core/run_log.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/write_report.hpp"
#include "suite/path_key.hpp"
#include "suite/photo_markers.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <thread>

namespace ortelo {

namespace {

using namespace std::chrono_literals;

// Unicode white space (besides the ASCII blanks) that trimming removes, as UTF-8.
constexpr std::array<std::string_view, 19> UNICODE_SPACES{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Returns the length of the white space at the start of `text` (0 when none).
std::size_t leading_space(std::string_view text) noexcept
{
    if (!text.empty() && text.front() == ' ') {
        return 1;
    }
    for (const auto space : UNICODE_SPACES) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

// Returns the length of the white space at the end of `text` (0 when none).
std::size_t trailing_space(std::string_view text) noexcept
{
    if (!text.empty() && text.back() == ' ') {
        return 1;
    }
    for (const auto space : UNICODE_SPACES) {
        if (text.ends_with(space)) {
            return space.size();
        }
    }
    return 0;
}

// Returns the file name of a path for log lines.
std::string file_name(const std::string& path)
{
    return std::filesystem::path{path}.filename().string();
}

// Returns whether the text of a member contains the AI-skip marker.
bool has_skip_marker(const nlohmann::json& object)
{
    return suite::tag_text(object, "XMP-photoshop:Instructions").find(AI_SKIP_MARKER) != std::string::npos;
}

// Returns whether the photo has AI data: a non-empty description or keyword on the IPTC side
// (the XMP side for formats without IPTC; a blank first IPTC record yields to a second one).
bool has_ai_data(const nlohmann::json& object)
{
    const bool xmp_side = lacks_iptc(suite::member_text(object, "File:FileType").value_or(""),
                                     suite::member_text(object, "SourceFile").value_or(""));
    const std::string description_tag = xmp_side ? "XMP-dc:Description" : "IPTC:Caption-Abstract";
    const std::string keywords_tag = xmp_side ? "XMP-dc:Subject" : "IPTC:Keywords";
    return !suite::tag_text(object, description_tag).empty() || !suite::tag_list(object, keywords_tag).empty();
}

// Returns whether the photo's XMP label, lower-cased, is "private".
bool is_private(const nlohmann::json& object)
{
    return platform::ascii_lower(suite::tag_text(object, "XMP-xmp:Label")) == "private";
}

// Starts a status read: JSON with group names and the tags the checks look at.
suite::ExiftoolArgs status_read_args(bool with_label)
{
    suite::ExiftoolArgs args;
    args.option("-json").option("-G1").option("-charset").option("utf8").option("-File:FileType");
    args.option("-IPTC:Caption-Abstract").option("-IPTC:Keywords").option("-XMP-dc:Description");
    args.option("-XMP-dc:Subject").option("-XMP-photoshop:Instructions");
    if (with_label) {
        args.option("-XMP-xmp:Label");
    }
    return args;
}

// Returns whether ExifTool's output tells of a failed rename of the rewritten file.
bool rename_failed(const suite::ExiftoolRun& run)
{
    const auto lower = [](std::string_view text) { return platform::ascii_lower(text); };
    return lower(run.out).find("error renaming") != std::string::npos ||
           lower(run.err).find("error renaming") != std::string::npos;
}

} // namespace

std::string_view ai_status_text(AiStatus status) noexcept
{
    return status == AiStatus::has_data ? "has_data" : "skipped";
}

std::string _sanitize_exif_text(std::string_view text)
{
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        char kept = c;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            kept = ' ';
            ++i;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            kept = ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            continue; // other control characters are dropped
        }
        if (kept == ' ' && !cleaned.empty() && cleaned.back() == ' ') {
            continue; // a run of blanks ends as one blank
        }
        cleaned += kept;
    }
    std::string_view view{cleaned};
    while (const auto n = leading_space(view)) {
        view.remove_prefix(n);
    }
    while (const auto n = trailing_space(view)) {
        view.remove_suffix(n);
    }
    return std::string{view};
}

std::pair<bool, std::string> et_write_ai_fields(const std::string& filepath, const std::string& description,
                                                const std::optional<std::vector<std::string>>& keywords,
                                                const std::string& quality, const SleepFunction& sleep)
{
    const std::string clean_description = _sanitize_exif_text(description);
    std::vector<std::string> clean_keywords;
    if (keywords) {
        for (std::string keyword : *keywords) {
            std::replace(keyword.begin(), keyword.end(), '_', ' ');
            keyword = _sanitize_exif_text(keyword);
            if (!keyword.empty()) {
                clean_keywords.push_back(std::move(keyword));
            }
        }
    }
    const bool poor = quality == "poor";
    if (clean_description.empty() && clean_keywords.empty() && !poor) {
        return {false, "nothing to write"};
    }
    const auto paths = suite::prepare_photo_paths({filepath}, et_runner().profile().log);
    if (paths.usable.empty()) {
        return {false, "path not usable for ExifTool: " + suite::printable_path(filepath)};
    }
    try {
        const auto tool_paths = paths.for_tool();
        suite::ExiftoolArgs args;
        const bool iptc = !clean_description.empty() || !clean_keywords.empty();
        if (iptc) {
            suite::add_iptc_utf8_conversion(args, tool_paths, suite::DigestCare::keep);
            suite::release_digest_without_iptc(args, tool_paths);
        }
        args.option("-overwrite_original").option("-charset").option("utf8");
        if (iptc) {
            // Both sides get the same values (IPTC cut to its limits), so the digest stays as true as it
            // was: the photo was not read first, so a digest without IPTC went first.
            suite::mark_iptc_utf8(args);
            suite::keep_iptc_digest(args, suite::IptcBefore::unknown);
        }
        // Logs an IPTC value that had to be cut, and returns what IPTC gets.
        const auto iptc_value = [&](std::string_view tag, const std::string& value) {
            const suite::IptcValue cut = suite::cut_for_iptc(tag, value);
            if (cut.cut_to) {
                log().info("{} {}={}{}", file_name(filepath), tag, platform::first_characters(cut.text, 80), suite::cut_note(cut));
            }
            return cut.text;
        };
        if (!clean_description.empty()) {
            // The default language only: descriptions in other languages stay.
            args.assign("IPTC:Caption-Abstract", iptc_value("IPTC:Caption-Abstract", clean_description))
                .assign("XMP-dc:Description-x-default", clean_description);
        }
        for (const auto& keyword : clean_keywords) {
            args.assign("IPTC:Keywords", iptc_value("IPTC:Keywords", keyword)).assign("XMP-dc:Subject", keyword);
        }
        if (poor) {
            args.assign("XMP-xmp:Rating", "1");
        }
        args.file(tool_paths.front());

        constexpr int ATTEMPTS = 3;
        for (int attempt = 1;; ++attempt) {
            const auto run = _et_run(args, ET_DEFAULT_TIMEOUT, &_et_write_lock());
            const std::string message = platform::trimmed(run.out);
            const auto outcome = suite::judge_write(run, 1, opens_with_condition(args));
            if (outcome.all_written) {
                return {true, message};
            }
            if (attempt < ATTEMPTS && rename_failed(run)) {
                if (sleep) {
                    sleep(500ms);
                } else {
                    std::this_thread::sleep_for(500ms);
                }
                continue;
            }
            return {false, suite::failure_reason(outcome, message.empty() ? platform::trimmed(run.err) : message)};
        }
    } catch (const suite::ExiftoolTimeout&) {
        return {false, "exiftool timeout"};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}

std::pair<bool, std::string> _mark_ai_skipped(const std::string& filepath)
{
    const std::string name = file_name(filepath);
    const auto paths = suite::prepare_photo_paths({filepath}, et_runner().profile().log);
    if (paths.usable.empty()) {
        log().error("AI skip mark FAILED for {}: path not usable for ExifTool", suite::printable_path(name));
        return {false, "path not usable for ExifTool: " + suite::printable_path(filepath)};
    }
    const auto failed = [&](const std::string& why) {
        log().error("AI skip mark FAILED for {}: {}", name, platform::first_characters(why, 80));
        return std::pair<bool, std::string>{false, why};
    };
    try {
        const std::string& path = paths.usable.front().for_tool;
        // Read and write under one hold of the lock: the marker joins the field's own text.
        const std::lock_guard lock{_et_write_lock()};
        suite::ExiftoolArgs read;
        read.option("-json").option("-charset").option("utf8").option("-XMP-photoshop:Instructions").file(path);
        const auto answer_run = _et_run(read);
        const auto answer = suite::parse_exiftool_json(platform::trimmed(answer_run.out).empty() ? "[]" : answer_run.out);
        if (!answer.is_array() || answer.empty() || !answer.front().is_object()) {
            return failed(platform::trimmed(answer_run.err).empty() ? "ExifTool gave no answer"
                                                                   : platform::trimmed(answer_run.err));
        }
        if (const auto error = suite::member_text(answer.front(), "Error")) {
            return failed(*error);
        }
        const std::string instructions = suite::member_text(answer.front(), "Instructions").value_or("");
        const std::string marked = suite::with_ai_skip_marker(instructions);
        if (marked == instructions) {
            log().info("AI skip mark already in {}", name);
            return {true, ""};
        }
        suite::ExiftoolArgs args;
        args.option("-overwrite_original").option("-charset").option("utf8");
        args.assign("XMP-photoshop:Instructions", marked);
        args.file(path);
        const auto run = _et_run(args);
        const std::string output = platform::trimmed(run.out);
        const auto outcome = suite::judge_write(run, 1, false);
        if (outcome.all_written) {
            log().info("AI skip mark written to {}: {}", name, platform::first_characters(output, 80));
            return {true, ""};
        }
        return failed(suite::failure_reason(outcome, output.empty() ? platform::trimmed(run.err) : output));
    } catch (const std::exception& error) {
        log().error("AI skip mark FAILED for {}: {}", name, error.what());
        return {false, error.what()};
    }
}

std::optional<AiStatus> _is_ai_processed(const std::string& filepath)
{
    const auto paths = suite::prepare_photo_paths({filepath}, et_runner().profile().log);
    if (paths.usable.empty()) {
        return std::nullopt;
    }
    try {
        suite::ExiftoolArgs args = status_read_args(false);
        args.file(paths.usable.front().for_tool);
        const std::lock_guard lock{_et_write_lock()};
        const auto run = _et_run(args);
        const auto answer = suite::parse_exiftool_json(run.out);
        if (!answer.is_array() || answer.empty()) {
            return std::nullopt;
        }
        const auto& object = answer.front();
        if (has_skip_marker(object)) {
            return AiStatus::skipped;
        }
        if (has_ai_data(object)) {
            return AiStatus::has_data;
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<std::string, std::optional<AiStatus>> batch_check_ai_processed(
    const std::vector<std::string>& filepaths, std::size_t batch_size,
    const std::function<void(std::size_t, std::size_t)>& progress_callback)
{
    std::map<std::string, std::optional<AiStatus>> statuses;
    const std::size_t total = filepaths.size();
    batch_size = std::max<std::size_t>(batch_size, 1);
    for (std::size_t i = 0; i < total; i += batch_size) {
        const std::vector<std::string> batch(filepaths.begin() + static_cast<std::ptrdiff_t>(i),
                                             filepaths.begin() + static_cast<std::ptrdiff_t>(std::min(i + batch_size, total)));
        try {
            const auto paths = suite::prepare_photo_paths(batch, et_runner().profile().log);
            if (!paths.usable.empty()) {
                suite::ExiftoolArgs args = status_read_args(true);
                const auto tool_paths = paths.for_tool();
                for (const auto& path : tool_paths) {
                    args.file(path);
                }
                const auto run = _et_run(args, ET_DEFAULT_TIMEOUT, &_et_write_lock());
                const auto answer = suite::parse_exiftool_json(platform::trimmed(run.out).empty() ? "[]" : run.out);
                for (const auto& [source, object] : suite::index_by_source_file(answer, tool_paths)) {
                    std::optional<AiStatus> status;
                    if (is_private(object) || has_skip_marker(object)) {
                        status = AiStatus::skipped;
                    } else if (has_ai_data(object)) {
                        status = AiStatus::has_data;
                    }
                    statuses[suite::normalise_path(source)] = status;
                }
            }
        } catch (const std::exception& error) {
            log().warn("batch_check_ai_processed error: {}", error.what());
            for (const auto& path : batch) {
                if (!statuses.contains(suite::normalise_path(path))) {
                    statuses.try_emplace(path);
                }
            }
        }
        if (progress_callback) {
            progress_callback(std::min(i + batch_size, total), total);
        }
    }
    return statuses;
}

} // namespace ortelo
