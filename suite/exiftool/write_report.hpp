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

    // Returns the number of files that hold the new values: updated and unchanged ones.
    [[nodiscard]] std::size_t written() const noexcept { return updated + unchanged; }
};

// Reads the summary lines of a write's standard output and the "Error: ... - FILE" lines of
// its standard error (either text may be empty).
[[nodiscard]] WriteReport parse_write_report(std::string_view out, std::string_view err = {});

// How a write run ended, judged from its output and exit code.
struct WriteOutcome {
    std::size_t written = 0;  // files that hold the new values
    std::size_t failed = 0;   // files of the run that were not written
    bool all_written = false; // every file of the run was written and nothing reported an error
};

// Judges a write run over `file_count` files: only the summary counts; "unchanged" counts as
// written; a run whose exit code is not 0 (or 2 when `conditional_section`, the exit code of a
// leading -if command that some files failed) writes at most what its summary says and never
// counts as all written.
[[nodiscard]] WriteOutcome judge_write(const ExiftoolRun& run, std::size_t file_count, bool conditional_section);

} // namespace suite
