#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/launch_result.hpp"
#include "tk/dialogs.hpp"

namespace ortelo::windows {

// Opens a file or address with the user's default application (platform::open_with_default_application).
using Opener = std::function<platform::LaunchResult(std::string_view target)>;

// Returns the places of the user manual in the order they are tried: "manual/manual.html" in the
// program folder, then "Programs/Ortelo/manual/manual.html" under the data folder's parent.
[[nodiscard]] std::vector<std::filesystem::path> manual_locations(const std::filesystem::path& program_dir,
                                                                  const std::filesystem::path& data_dir);

// Help > User Manual: opens the first manual that exists through `open`; shows "Manual not found"
// over the main window when there is none, and "Manual not opened" (suite::manual_not_opened_text)
// when no program could open it.
void open_manual(tk::Dialogs& dialogs, const Opener& open, const std::filesystem::path& program_dir,
                 const std::filesystem::path& data_dir);

// Help > Donate: opens `address` through `open`; reports nothing.
void open_donate(const Opener& open, std::string_view address);

} // namespace ortelo::windows
