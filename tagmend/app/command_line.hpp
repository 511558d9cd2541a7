#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagmend {

// Returns the folder the command line asks the window to show, exactly as typed: the argument after
// "--folder" when the first of two or more arguments is exactly that, else the only argument; in
// both cases only when `is_folder` says it names an existing folder. Nothing in every other case.
// `arguments` are those after the program's name.
[[nodiscard]] std::optional<std::string> folder_from_command_line(
    const std::vector<std::string>& arguments, const std::function<bool(std::string_view)>& is_folder);

// What the command line asks before the window is made.
enum class OptionsVerdict {
    run,          // go on: the window, with folder_from_command_line
    help,         // "-h" or "--help": print help_text() to standard output and end with status 0
    usage_error,  // an option the program does not take: usage and `message` on standard error, status 2
};

// The verdict on a command line's options, with the error line for usage_error.
struct OptionsCheck {
    OptionsVerdict verdict = OptionsVerdict::run;
    std::string message;  // "unrecognized arguments: -x" for usage_error, else ""

    // Compares every member.
    bool operator==(const OptionsCheck&) const = default;
};

// Returns the verdict on `arguments` (those after the program's name): an argument beginning with
// "-" (other than "-" alone) must be "-h", "--help", or "--folder" as the first argument; the
// argument after a leading "--folder" is a folder whatever it begins with. Help wins over an error.
[[nodiscard]] OptionsCheck check_options(const std::vector<std::string>& arguments);

// Returns the one-line usage text, with its line break.
[[nodiscard]] std::string usage_text();

// Returns the whole help text: usage, what the program does and its options.
[[nodiscard]] std::string help_text();

// Returns whether `text` names an existing folder (links followed; relative to the working folder).
[[nodiscard]] bool is_existing_folder(std::string_view text);

} // namespace tagmend
