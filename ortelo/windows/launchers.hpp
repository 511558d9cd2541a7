#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"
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
    // Starts the photo browser and watches its start: the function is given on the watching
    // thread how the browser ended when it ended at once (see platform::start_detached with a
    // watch); empty: platform::start_detached for VISTARO_START_WATCH.
    std::function<platform::LaunchResult(const std::vector<std::string>&,
                                         std::function<void(const platform::EarlyEnd&)>)>
        start_watched{};
    // Runs a closure on the thread of the boxes' window, from any thread, and does nothing once
    // the window is gone; empty: runs it at once on the calling thread.
    std::function<void(std::function<void()>)> post{};
};

// How long "Show Photos" watches the photo browser's start for a failure it must report.
inline constexpr std::chrono::seconds VISTARO_START_WATCH{30};

// Returns the box text for a photo browser that ended right after its start.
[[nodiscard]] std::string vistaro_start_failure_text(const platform::EarlyEnd& end);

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
// A browser that ends with a failure right after its start (within VISTARO_START_WATCH) has its
// reason shown in an error box, posted to the window through `context.post`.
void launch_vistaro(const LaunchContext& context, std::string_view folder_field, bool subfolders);

// The Tools menu: starts the program of `tool` ("vistaro", "sync" or "ravelle") without
// arguments; shows "Not found" when it is missing and "Could not launch {name}:\n{e}" when its
// start fails. An unknown key does nothing.
void launch_tool(const LaunchContext& context, std::string_view tool);

} // namespace ortelo::windows
