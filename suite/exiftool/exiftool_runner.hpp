#pragma once

#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_log.hpp"
#include "suite/exiftool/leftover_temp.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace suite {

// How one program runs ExifTool.
struct ExiftoolProfile {
    // Returns the ExifTool to start: an absolute path, or a bare name looked up in PATH.
    std::function<std::string()> program;
    // Arguments every command of an argument-file run starts with (e.g. "-P", "-charset", "utf8").
    std::vector<std::string> file_head;
    // Arguments every command of a command-line run starts with.
    std::vector<std::string> command_line_head;
    // Time-out of a run whose caller names none.
    std::chrono::milliseconds default_timeout{std::chrono::seconds{30}};
    // The program's log.
    ExiftoolLog log;
    // How long a temporary file left beside a photo is watched before it is removed.
    LeftoverTiming leftover{};
};

// How a run's standard output is read.
enum class ExiftoolOutput {
    text,  // decoded as UTF-8 with U+FFFD for bad bytes
    bytes, // kept as the bytes ExifTool wrote (binary reads such as "-b -ThumbnailImage")
};

// What a finished ExifTool run printed.
struct ExiftoolRun {
    int exit_code = -1;  // exit status (128 + signal when a signal ended it)
    std::string out;     // standard output, UTF-8 with U+FFFD for bad bytes (or its bytes, see ExiftoolOutput)
    std::string err;     // standard error, decoded the same way
};

// ExifTool did not end within its time-out; it was killed.
class ExiftoolTimeout : public std::runtime_error {
public:
    // Makes the error for a time-out of `timeout`.
    explicit ExiftoolTimeout(std::chrono::milliseconds timeout);
    // Returns the time-out that passed.
    [[nodiscard]] std::chrono::milliseconds timeout() const noexcept { return timeout_; }

private:
    std::chrono::milliseconds timeout_;
};

// ExifTool could not be started, or its argument file could not be written.
class ExiftoolStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one place that starts ExifTool for a program: one process per call, its arguments in a
// private argument file of the program's scratch folder ("et_*.args", removed on every path;
// one a killed run leaves goes at the program's next start) or on the command line,
// a per-call time-out (the process group is killed when it passes) and a lock the caller
// chooses, held only while the process runs. Before a write, the temporary files that killed
// writes left beside its photos are cleared (clear_leftover_temps, before the lock is taken);
// a photo another program is writing fails with "another program is writing this photo"
// (name_other_writers). Stateless apart from its profile: safe to share
// between threads.
class ExiftoolRunner {
public:
    // Makes a runner for the program described by `profile`.
    explicit ExiftoolRunner(ExiftoolProfile profile);

    // Runs the commands of `args` with "-@ FILE": the file holds, for each command, the
    // profile's file head and the command's arguments, one per line, commands separated by
    // "-execute". Holds `lock` (when given) for the run. Returns what ExifTool printed, whatever
    // its exit code. Throws ExiftoolTimeout or ExiftoolStartError.
    ExiftoolRun run_argument_file(const ExiftoolArgs& args, std::optional<std::chrono::milliseconds> timeout = {},
                                  std::mutex* lock = nullptr) const;

    // Runs the commands of `args` as command-line arguments, each command after the profile's
    // command-line head, commands separated by "-execute". Holds `lock` (when given) for the
    // run; `output` says how standard output is read. Returns and throws like run_argument_file.
    ExiftoolRun run_command_line(const ExiftoolArgs& args, std::optional<std::chrono::milliseconds> timeout = {},
                                 std::mutex* lock = nullptr, ExiftoolOutput output = ExiftoolOutput::text) const;

    // Returns the profile.
    [[nodiscard]] const ExiftoolProfile& profile() const noexcept { return profile_; }

    // Returns the argument-file text for `args` under `head`: one argument per line, LF line
    // ends, "-execute" between commands. Also the request form of a -stay_open process.
    [[nodiscard]] static std::string argument_file_text(const std::vector<std::string>& head, const ExiftoolArgs& args);

    // Writes a line to the profile's log (when it has one).
    void log(ExiftoolLogLevel level, const std::string& text) const;

private:
    // Starts argv, waits up to `timeout`; throws ExiftoolTimeout or ExiftoolStartError.
    ExiftoolRun run_argv(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::mutex* lock,
                         ExiftoolOutput output = ExiftoolOutput::text) const;

    ExiftoolProfile profile_;
};

} // namespace suite
