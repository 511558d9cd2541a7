#pragma once

#include "suite/command_options.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ortelo {

// The command line as Ortelo reads it.
struct CommandLine {
    bool headless = false;          // "--headless" stood somewhere (every one is taken out)
    std::vector<std::string> args;  // the other arguments, in order
    bool has_mode = false;          // args begin with "--mode" and a mode
    std::string mode;               // args[1] when has_mode
    std::string target;             // args[2] when has_mode and present, else ""

    // Compares every member.
    bool operator==(const CommandLine&) const = default;
};

// Returns the command line read from the arguments after the program's name: every argument that
// is exactly "--headless" taken out; a mode and target only when the rest begins with "--mode";
// arguments after the target are ignored. Comparisons are exact and case-sensitive.
[[nodiscard]] CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The suite's verdict on a command line's options (help, or an option the program does not take).
using OptionsVerdict = suite::OptionsVerdict;
using OptionsCheck = suite::OptionsCheck;

// Returns the verdict on the options of `command_line`: every argument beginning with "-" (other than
// "-" alone) except the mode and the path after "--mode" must be "--mode", "-h" or "--help"; help
// wins over an unknown option.
[[nodiscard]] OptionsCheck check_options(const CommandLine& command_line);

// Returns the one-line usage text, with its line break.
[[nodiscard]] std::string usage_text();

// Returns the whole help text: usage, what the program does and its options.
[[nodiscard]] std::string help_text();

// What the process does for a command line.
enum class LaunchKind {
    main_window,         // the plain main window
    show_location,       // the location window of target_path
    file_not_found,      // "show-location" with a path that is not a file: prints "File not found: {target}"
    single_file,         // mode "geocode" or "ai" on one photo, without the main window
    preset_main_window,  // mode "geocode" or "ai" on a folder (or a missing path): the preset main window
    sync,                // the Tagmend window
};

// The decision for one command line.
struct LaunchPlan {
    LaunchKind kind = LaunchKind::main_window;
    std::string mode;                    // "show-location", "geocode", "ai" or "sync"; "" for the plain window
    std::string target;                  // the path exactly as typed
    std::filesystem::path target_path;   // the path made absolute and lexically normal
    bool headless = false;

    // Compares every member.
    bool operator==(const LaunchPlan&) const = default;
};

// What the launch decision needs to know of a path.
enum class PathKind { missing, file, folder };

// Returns the kind of the path on disk (a link counts as what it points to).
[[nodiscard]] PathKind path_kind_on_disk(const std::filesystem::path& path);

// Returns what the process does for `command_line`, asking `kind_of` about the normalised target.
[[nodiscard]] LaunchPlan plan_launch(const CommandLine& command_line,
                                     const std::function<PathKind(const std::filesystem::path&)>& kind_of =
                                         path_kind_on_disk);

} // namespace ortelo
