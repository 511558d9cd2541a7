/*
 * Finds the real ExifTool and runs it for tests, either directly with a time limit or through a
 * profile for the suite's runner.
 */
#include "testing/exiftool_cli.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace testing_kit {

std::filesystem::path exiftool_program()
{
    // The first search's outcome is kept for the whole process, a miss included, so later changes
    // to PATH have no effect here.
    static const std::optional<std::filesystem::path> found = platform::resolve_executable("exiftool");
    if (!found) {
        throw std::runtime_error("exiftool is not on PATH");
    }
    return *found;
}

suite::ExiftoolProfile real_exiftool_profile()
{
    suite::ExiftoolProfile profile;
    profile.program = [] { return exiftool_program().string(); };
    profile.file_head = {"-P", "-charset", "utf8", "-charset", "filename=utf8"};
    return profile;
}

platform::ProcessResult run_exiftool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(exiftool_program().string());
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessResult result = platform::run_process(argv, std::chrono::minutes(1));
    // Only a failed start or a timeout throws; a nonzero exit code is left in the result for the
    // caller to judge.
    if (!result.started) {
        throw std::runtime_error("exiftool could not be started: " + result.error);
    }
    if (result.timed_out) {
        throw std::runtime_error("exiftool did not finish within a minute");
    }
    return result;
}

} // namespace testing_kit
