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

// Returns whether `text` names an existing folder (links followed; relative to the working folder).
[[nodiscard]] bool is_existing_folder(std::string_view text);

} // namespace tagmend
