/*
 * Turns the printed output of an ExifTool write into counts, problem lines and a verdict on
 * whether the files were written. parse_write_report goes through the text line by line;
 * judge_write takes its report, subtracts the files refused_unchanged finds and weighs the exit
 * code. The verdict's reason then goes to failure_reason, which falls back to the caller's text.
 * first_error_line stands apart and serves plain error output.
 */
#include "suite/exiftool/write_report.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <charconv>
#include <set>

namespace suite {

namespace {

// Returns the next line of `text` from `pos` (without its line end) and moves `pos` past it.
std::string_view next_line(std::string_view text, std::size_t& pos) noexcept
{
    // Without a line end, find gives npos and the text's size is taken instead. `pos` then lands
    // one past the size, which ends the callers' loops.
    const auto end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// When `line` is a number followed by `tail`, stores the number and returns true.
bool count_line(std::string_view line, std::string_view tail, std::size_t& count) noexcept
{
    std::size_t value = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // No digits at the start, or a number too large for the type, leaves `count` as it was.
    // from_chars skips no blanks, so the line has to come trimmed.
    if (error != std::errc{} || rest == line.data()) {
        return false;
    }
    if (platform::trim(std::string_view{rest, static_cast<std::size_t>(line.data() + line.size() - rest)}) != tail) {
        return false;
    }
    // Adds rather than sets, so summaries printed by several commands of one run are summed.
    count += value;
    return true;
}

} // namespace

WriteReport parse_write_report(std::string_view out, std::string_view err)
{
    WriteReport report;
    for (std::size_t pos = 0; pos < out.size();) {
        const std::string_view line = platform::trim(next_line(out, pos));
        const bool summary = count_line(line, "image files updated", report.updated) ||
                             count_line(line, "image file updated", report.updated) ||
                             count_line(line, "image files unchanged", report.unchanged) ||
                             count_line(line, "image file unchanged", report.unchanged) ||
                             count_line(line, "files weren't updated due to errors", report.failed) ||
                             count_line(line, "file weren't updated due to errors", report.failed);
        report.has_summary = report.has_summary || summary;
    }
    // A set, so that a file with two warnings counts once.
    std::set<std::string> warned;
    bool unnamed_warning = false;
    // Error output is read first, so its first problem line becomes the reason even when standard
    // output has one too.
    for (const std::string_view text : {err, out}) {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::string_view line = platform::trim(next_line(text, pos));
            const bool error = line.starts_with("Error: ");
            if (!error && !line.starts_with("Warning: ")) {
                continue;
            }
            report.problem_lines.emplace_back(line);
            // The last " - " is taken because the message may hold one itself: "Error: a - b -
            // /c.jpg" names "/c.jpg".
            const auto dash = line.rfind(" - ");
            if (dash == std::string_view::npos) {
                // An error line without a file name is kept as a problem line but adds to neither
                // file list.
                unnamed_warning = unnamed_warning || !error;
            } else if (error) {
                report.error_files.emplace_back(line.substr(dash + 3));
            } else {
                warned.emplace(line.substr(dash + 3));
            }
        }
    }
    // Warnings that name no file count as one file together, however many there are.
    report.warned_files = warned.size() + (unnamed_warning ? 1 : 0);
    return report;
}

std::size_t refused_unchanged(const WriteReport& report) noexcept
{
    if (report.unchanged == 0 || report.problem_lines.empty()) {
        return 0;
    }
    // With a single file, any problem line must concern it, even one that names no file.
    if (report.updated + report.unchanged + report.failed <= 1) {
        return report.unchanged;
    }
    // In a batch the warned files may be among the updated ones, so their number is just an upper
    // bound: 2 unchanged and 1 warned give 1.
    return std::min(report.unchanged, report.warned_files);
}

WriteOutcome judge_write(const ExiftoolRun& run, std::size_t file_count, bool conditional_section)
{
    const WriteReport report = parse_write_report(run.out, run.err);
    WriteOutcome outcome;
    // The refused count never exceeds the unchanged one, so the subtraction cannot wrap. The cap
    // at `file_count` does the same for the failed count below.
    outcome.written = std::min(report.written() - refused_unchanged(report), file_count);
    if (!report.problem_lines.empty()) {
        outcome.reason = report.problem_lines.front();
    }
    outcome.failed = file_count - outcome.written;
    const bool clean_exit = run.exit_code == 0 || (conditional_section && run.exit_code == 2);
    // A named error line denies full success even when the counts add up, and so does a run over
    // no files.
    outcome.all_written = clean_exit && report.failed == 0 && report.error_files.empty() && outcome.failed == 0 &&
                          file_count > 0;
    return outcome;
}

std::string failure_reason(const WriteOutcome& outcome, std::string_view fallback)
{
    return outcome.reason.empty() ? std::string{fallback} : outcome.reason;
}

std::string first_error_line(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::string_view line = next_line(text, pos);
        // Looks for "Error" without the colon and does not trim, so an indented line is passed
        // over.
        if (line.starts_with("Error")) {
            return std::string{line};
        }
    }
    return {};
}

} // namespace suite
