#pragma once

#include "suite/command_options.hpp"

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

// The suite's verdict on a command line's options (help, or an option the program does not take).
using OptionsVerdict = suite::OptionsVerdict;
using OptionsCheck = suite::OptionsCheck;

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
