#pragma once

#include <filesystem>

namespace suite {

// Returns the suite's shared data folder: "Ortelo" under platform::local_app_data(), created
// (with its parents; the folder itself with mode 0700) when missing; when there is no base or
// the folder cannot be made, the program folder. Computed anew on every call.
[[nodiscard]] std::filesystem::path data_folder();

} // namespace suite
