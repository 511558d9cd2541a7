/*
 * Finds the ExifTool program and runs it through one shared runner. init_exiftool stores the path
 * that the search gives; the runner's profile asks for that path through a callback, and _et_run
 * and _et_read both go through run, differing only in the lock they pass. When a start fails, run
 * decides whether the user sees the runner's error or the text about a missing program.
 */
#include "vistaro/store/exiftool_access.hpp"

#include "platform/child_process.hpp"
#include "platform/program_search.hpp"
#include "suite/config_json.hpp"

#include <iterator>

namespace vistaro {

std::string exiftool_missing_text(const std::filesystem::path& program_dir)
{
    return "ExifTool was not found, so Vistaro can neither read nor write the photos' metadata: pictures show "
           "no details and changes cannot be saved.\n\n"
           "Install it with " +
           std::string(suite::EXIFTOOL_INSTALL_HINT) + ", or place exiftool in Vistaro's folder (" + program_dir.string() +
           "), then start Vistaro again.";
}

// Tries the configured path first, then the search list in order, and takes the first that is an
// executable file. A configured path whose file has since been removed is passed over, so the list
// still gets its turn; with no match the bare command name is left for a later lookup.
std::string _auto_find_exiftool(const std::filesystem::path& config_file, const suite::ExiftoolSearchPlaces& places)
{
    try {
        const auto config = suite::read_config_json(config_file);
        // A missing key or a value that is not a string counts as no setting, so
        // get<std::string>() cannot throw on the type.
        if (const auto it = config.find("exiftool_path"); it != config.end() && it->is_string()) {
            const std::string stored = it->get<std::string>();
            if (!stored.empty() && platform::is_executable_file(stored)) {
                return stored;
            }
        }
        for (const auto& candidate : suite::exiftool_search_list(places)) {
            if (platform::is_executable_file(candidate)) {
                return candidate.string();
            }
        }
    } catch (const std::exception&) {
        // Fall through to the bare command.
    }
    return "exiftool";
}

ExiftoolAccess::ExiftoolAccess(std::filesystem::path config_file, suite::ExiftoolSearchPlaces places)
    : config_file_{std::move(config_file)}, places_{std::move(places)},
      runner_{suite::ExiftoolProfile{
          .program =
              [this] {
                  // The path is read when the callback runs, not when the profile is built, so one
                  // stored later by init_exiftool is picked up; before that the bare name is used.
                  // The callback holds `this`, so the object must stay where it is while the
                  // runner can call it.
                  const std::lock_guard held{path_lock_};
                  return exiftool_path_.value_or("exiftool");
              },
          .file_head = {std::begin(ET_FILE_HEAD), std::end(ET_FILE_HEAD)},
          .command_line_head = {},
          .default_timeout = ET_RUN_TIMEOUT,
          .log = {},
      }}
{
}

void ExiftoolAccess::init_exiftool()
{
    // The search touches the file system, so it runs before the lock is taken; path_lock_ covers
    // only the assignment.
    std::string found = _auto_find_exiftool(config_file_, places_);
    const std::lock_guard held{path_lock_};
    exiftool_path_ = std::move(found);
}

std::optional<std::string> ExiftoolAccess::exiftool_path() const
{
    const std::lock_guard held{path_lock_};
    return exiftool_path_;
}

suite::ExiftoolRun ExiftoolAccess::run(const suite::ExiftoolArgs& args,
                                       std::optional<std::chrono::milliseconds> timeout, std::mutex* lock) const
{
    try {
        return runner_.run_argument_file(args, timeout, lock);
    } catch (const suite::ExiftoolStartError&) {
        // The spawner's own words ("not found in the absolute PATH folders") tell a user nothing
        // they can act on; a program that is not there gets the start-up box's text.
        const std::string program = exiftool_path().value_or("exiftool");
        // A bare name has to be resolved to a file before it can be tested. Only when no
        // executable is found does the install text replace the error; a program that is there but
        // failed to start keeps its original exception through the plain rethrow below.
        const auto resolved = platform::resolve_executable(program);
        if (!resolved || !platform::is_executable_file(*resolved)) {
            throw suite::ExiftoolStartError{exiftool_missing_text(places_.program_dir)};
        }
        throw;
    }
}

suite::ExiftoolRun ExiftoolAccess::_et_run(const suite::ExiftoolArgs& args,
                                           std::optional<std::chrono::milliseconds> timeout) const
{
    // Calls made here share et_lock_, while _et_read passes no lock and so never waits for one of
    // them.
    return run(args, timeout, &et_lock_);
}

suite::ExiftoolRun ExiftoolAccess::_et_read(const suite::ExiftoolArgs& args,
                                            std::optional<std::chrono::milliseconds> timeout) const
{
    return run(args, timeout, nullptr);
}

} // namespace vistaro
