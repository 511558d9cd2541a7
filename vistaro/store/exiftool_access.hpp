#pragma once

#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/exiftool_search.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vistaro {

// The arguments every argument file of the photo browser starts with: "-P" keeps the file time
// of every photo it writes (the row after a write is still taken from a read made after it).
inline constexpr const char* ET_FILE_HEAD[] = {"-P", "-charset", "utf8", "-charset", "filename=utf8"};

// How long a run may take when its caller names no time-out.
inline constexpr std::chrono::milliseconds ET_RUN_TIMEOUT{std::chrono::seconds{30}};

// Returns what the photo browser says when no ExifTool is found, at start-up and as the reason of
// every read or write that could not start it: what is missing, the Debian package that installs
// it and the folder `program_dir` where a copy is also found.
[[nodiscard]] std::string exiftool_missing_text(const std::filesystem::path& program_dir);

// Returns the ExifTool the photo browser uses: config.json's `exiftool_path` (read afresh) when
// it is an absolute path naming a regular executable file, unchanged; else the first regular
// executable file of the suite's search list over `places`; else the bare command "exiftool"
// (looked up in the absolute PATH folders when run). Never throws.
[[nodiscard]] std::string _auto_find_exiftool(const std::filesystem::path& config_file,
                                              const suite::ExiftoolSearchPlaces& places);

// The photo browser's way to ExifTool: one process per run, its arguments in a private
// argument file headed by ET_FILE_HEAD, and `_et_lock`, one non-re-entrant lock for the whole
// program, held for each run so only one ExifTool started here runs at a time. No persistent
// process here: only a folder's background load reads through persistent processes of its own
// (suite::ExiftoolProcesses), which stop when the load ends. Safe from any thread.
class ExiftoolAccess {
public:
    // Makes the access; the ExifTool path stays unset (runs use "exiftool" from PATH) until
    // init_exiftool. `config_file` is config.json, `places` where the search looks.
    ExiftoolAccess(std::filesystem::path config_file, suite::ExiftoolSearchPlaces places);
    ExiftoolAccess(const ExiftoolAccess&) = delete;
    ExiftoolAccess& operator=(const ExiftoolAccess&) = delete;

    // Finds ExifTool (_auto_find_exiftool) and remembers it for later runs.
    void init_exiftool();

    // Returns the remembered ExifTool, or nothing before init_exiftool.
    [[nodiscard]] std::optional<std::string> exiftool_path() const;

    // Runs ExifTool once on `args` (argument-file channel) with `_et_lock` held for the run;
    // waits up to `timeout` (ET_RUN_TIMEOUT when none). Returns its output, error output and
    // exit code whatever the code; the argument and value files are gone afterwards. Throws
    // suite::ExiftoolTimeout (the process group was killed) or suite::ExiftoolStartError (whose
    // text is exiftool_missing_text when no ExifTool is there to start). The caller must not hold
    // `_et_lock`.
    suite::ExiftoolRun _et_run(const suite::ExiftoolArgs& args,
                               std::optional<std::chrono::milliseconds> timeout = {}) const;

    // Runs a read-only ExifTool call like _et_run, but without `_et_lock`: such reads run beside
    // each other and beside a write (ExifTool replaces a photo it writes by renaming a finished
    // copy over it).
    suite::ExiftoolRun _et_read(const suite::ExiftoolArgs& args,
                                std::optional<std::chrono::milliseconds> timeout = {}) const;

    // Returns `_et_lock`, for code that must wait until no run of the photo browser is going on.
    [[nodiscard]] std::mutex& et_lock() const noexcept { return et_lock_; }

private:
    // Runs `args` through the runner (holding `lock` when given); a start that failed because no
    // ExifTool is there throws suite::ExiftoolStartError with exiftool_missing_text.
    suite::ExiftoolRun run(const suite::ExiftoolArgs& args, std::optional<std::chrono::milliseconds> timeout,
                           std::mutex* lock) const;

    std::filesystem::path config_file_;
    suite::ExiftoolSearchPlaces places_;
    mutable std::mutex path_lock_;           // guards exiftool_path_
    std::optional<std::string> exiftool_path_; // set by init_exiftool
    mutable std::mutex et_lock_;             // `_et_lock`: one ExifTool run at a time
    suite::ExiftoolRunner runner_;
};

} // namespace vistaro
