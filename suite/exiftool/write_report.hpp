#pragma once

#include "suite/exiftool/exiftool_runner.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// What ExifTool's summary lines say about a write.
struct WriteReport {
    std::size_t updated = 0;    // "N image files updated"
    std::size_t unchanged = 0;  // "N image files unchanged"
    std::size_t failed = 0;     // "N files weren't updated due to errors"
    bool has_summary = false;   // at least one of the lines above was printed
    std::vector<std::string> error_files; // files named by "Error: ... - FILE" lines, in order
    std::vector<std::string> problem_lines; // "Warning: ..." and "Error: ..." lines, in order
    std::size_t warned_files = 0;         // distinct files named by warning lines (an unnamed one counts)

    // Returns the number of files that hold the new values: updated and unchanged ones.
    [[nodiscard]] std::size_t written() const noexcept { return updated + unchanged; }
};

// Reads the summary lines of a write's standard output and the "Error: ... - FILE" lines of
// its standard error (either text may be empty).
[[nodiscard]] WriteReport parse_write_report(std::string_view out, std::string_view err = {});

// Returns how many of the files a report calls unchanged were refused rather than already
// holding the values: an "unchanged" file with a warning or error line (ExifTool would rewrite
// its XMP only with "-m", say) was not written. In a one-file report every unchanged file is
// refused when any such line came; in a larger one at most as many as the warnings name.
[[nodiscard]] std::size_t refused_unchanged(const WriteReport& report) noexcept;

// How a write run ended, judged from its output and exit code.
struct WriteOutcome {
    std::size_t written = 0;  // files that hold the new values
    std::size_t failed = 0;   // files of the run that were not written
    bool all_written = false; // every file of the run was written and nothing reported an error
    std::string reason{};     // the first warning or error line ExifTool printed, else empty
};

// Judges a write run over `file_count` files: only the summary counts; "updated" counts as
// written, and so does "unchanged" unless refused_unchanged says it was refused; a run whose exit
// code is not 0 (or 2 when `conditional_section`, the exit code of a leading -if command that
// some files failed) writes at most what its summary says and never counts as all written.
[[nodiscard]] WriteOutcome judge_write(const ExiftoolRun& run, std::size_t file_count, bool conditional_section);

// Returns why a write that is not all written failed: `outcome.reason` when ExifTool printed a
// warning or error line, else `fallback` (e.g. its summary lines).
[[nodiscard]] std::string failure_reason(const WriteOutcome& outcome, std::string_view fallback);

// Returns the first line of `text` (a read's error output) that starts with "Error", without its
// line end; "" when there is none.
[[nodiscard]] std::string first_error_line(std::string_view text);

} // namespace suite
