#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_result.hpp"
#include "tk/dialogs.hpp"

namespace ortelo::windows {

// What the launchers work with; the program fills it from its own folders, tests from theirs.
struct LaunchContext {
    tk::Dialogs* dialogs = nullptr;          // the boxes shown over the main window
    std::filesystem::path program_dir;       // the folder of Ortelo's executable, searched first
    std::string path_env;                    // the PATH value whose absolute folders are searched next
    std::filesystem::path data_dir;          // the shared data folder that holds ".vistaro_open"
    // Starts a program for the user and lets it go; empty: platform::start_detached.
    std::function<platform::LaunchResult(const std::vector<std::string>&)> start{};
};

// Returns the hand-off record for the photo browser as its file holds it: one line,
// {"folder": "...", "subfolders": true|false}, every character outside ASCII as a \u escape.
[[nodiscard]] std::string vistaro_handoff_json(std::string_view folder, bool subfolders);

// Writes the hand-off record to ".vistaro_open" in `data_dir` through a temporary file renamed over
// it. A failure is ignored: the photo browser is started with its arguments anyway.
void write_vistaro_handoff(const std::filesystem::path& data_dir, std::string_view folder,
                           bool subfolders) noexcept;

// "Show Photos": trims `folder_field`, writes the hand-off record when the folder is not empty,
// then starts the photo browser with "--folder" and the folder (when given) and "--subfolders"
// (when `subfolders`); shows "Vistaro not found" or "Could not launch Vistaro:\n{e}" otherwise.
void launch_vistaro(const LaunchContext& context, std::string_view folder_field, bool subfolders);

// The Tools menu: starts the program of `tool` ("vistaro", "sync" or "ravelle") without
// arguments; shows "Not found" when it is missing and "Could not launch {name}:\n{e}" when its
// start fails. An unknown key does nothing.
void launch_tool(const LaunchContext& context, std::string_view tool);

} // namespace ortelo::windows
