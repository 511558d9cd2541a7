/*
 * Turns a list of ExifTool commands into one child process and returns what it printed. Both run
 * methods first clear leftover temporary files, then lay the commands out, one in a scratch
 * argument file and the other straight in argv, and meet in run_argv. That method takes the
 * caller's lock, waits for the process and turns a failed start or a passed time-out into an
 * exception. A non-zero exit code is returned rather than thrown, so callers must check it
 * themselves.
 */
#include "suite/exiftool/exiftool_runner.hpp"

#include "platform/child_process.hpp"
#include "platform/scratch_folder.hpp"
#include "platform/temp_file.hpp"

#include <fmt/format.h>

#include <system_error>

namespace suite {

namespace {

// Returns the time-out for a call: the caller's, else the profile's.
std::chrono::milliseconds effective_timeout(std::optional<std::chrono::milliseconds> timeout,
                                            const ExiftoolProfile& profile) noexcept
{
    return timeout.value_or(profile.default_timeout);
}

// Returns a time-out as seconds for messages: "30" or "0.5".
std::string seconds_text(std::chrono::milliseconds timeout)
{
    const auto count = timeout.count();
    // Whole seconds stay integers; 1500 ms leaves a remainder of 500, goes through the double and
    // gives "1.5".
    if (count % 1000 == 0) {
        return std::to_string(count / 1000);
    }
    return fmt::format("{}", static_cast<double>(count) / 1000.0);
}

} // namespace

ExiftoolTimeout::ExiftoolTimeout(std::chrono::milliseconds timeout)
    : std::runtime_error{"exiftool timed out after " + seconds_text(timeout) + "s"}, timeout_{timeout}
{
}

ExiftoolRunner::ExiftoolRunner(ExiftoolProfile profile) : profile_{std::move(profile)} {}

void ExiftoolRunner::log(ExiftoolLogLevel level, const std::string& text) const
{
    // Calling an empty std::function would throw std::bad_function_call, so a profile without a
    // log is skipped here.
    if (profile_.log) {
        profile_.log(level, text);
    }
}

std::string ExiftoolRunner::argument_file_text(const std::vector<std::string>& head, const ExiftoolArgs& args)
{
    std::string text;
    bool first = true;
    for (const auto& command : args.commands()) {
        // The separator goes before each command but the first: head {h} with commands {a} and {b}
        // gives the lines h, a, -execute, h, b. The head is repeated because ExifTool does not
        // carry options past -execute.
        if (!first) {
            text += "-execute\n";
        }
        first = false;
        for (const auto& arg : head) {
            text += arg;
            text += '\n';
        }
        for (const auto& arg : command) {
            text += arg;
            text += '\n';
        }
    }
    return text;
}

ExiftoolRun ExiftoolRunner::run_argv(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                     std::mutex* lock, ExiftoolOutput output) const
{
    // Declared outside the if so that a lock, once taken, lasts until the method returns or
    // throws; without one the guard stays empty and owns nothing.
    std::unique_lock<std::mutex> held;
    if (lock != nullptr) {
        held = std::unique_lock{*lock};
    }
    platform::SpawnOptions options;
    options.raw_output = output == ExiftoolOutput::bytes;
    platform::ProcessResult result = platform::run_process(argv, timeout, options);
    if (!result.started) {
        throw ExiftoolStartError{result.error};
    }
    if (result.timed_out) {
        throw ExiftoolTimeout{timeout};
    }
    return ExiftoolRun{result.exit_code, std::move(result.out), name_other_writers(result.err)};
}

ExiftoolRun ExiftoolRunner::run_argument_file(const ExiftoolArgs& args, std::optional<std::chrono::milliseconds> timeout,
                                              std::mutex* lock) const
{
    clear_leftover_temps(args, profile_.leftover, profile_.log);
    // The optional lets the file be created inside the try yet live until run_argv has returned;
    // ExifTool opens it by its path, so it must not go earlier.
    std::optional<platform::TempFile> argument_file;
    try {
        argument_file.emplace(platform::scratch_file("et_", ".args"));
        argument_file->write(argument_file_text(profile_.file_head, args));
    } catch (const std::system_error& error) {
        throw ExiftoolStartError{error.what()};
    }
    const std::string program = profile_.program ? profile_.program() : std::string{"exiftool"};
    return run_argv({program, "-@", argument_file->path().string()}, effective_timeout(timeout, profile_), lock);
}

ExiftoolRun ExiftoolRunner::run_command_line(const ExiftoolArgs& args, std::optional<std::chrono::milliseconds> timeout,
                                             std::mutex* lock, ExiftoolOutput output) const
{
    clear_leftover_temps(args, profile_.leftover, profile_.log);
    std::vector<std::string> argv{profile_.program ? profile_.program() : std::string{"exiftool"}};
    bool first = true;
    // Same layout as the argument file, but as separate argv entries: program, head, first
    // command, -execute, head, second command.
    for (const auto& command : args.commands()) {
        if (!first) {
            argv.emplace_back("-execute");
        }
        first = false;
        argv.insert(argv.end(), profile_.command_line_head.begin(), profile_.command_line_head.end());
        argv.insert(argv.end(), command.begin(), command.end());
    }
    return run_argv(argv, effective_timeout(timeout, profile_), lock, output);
}

} // namespace suite
