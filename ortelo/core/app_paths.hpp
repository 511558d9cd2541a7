#pragma once

#include <filesystem>

namespace ortelo {

// The folders and files Ortelo fixes once at start-up.
struct AppPaths {
    std::filesystem::path SCRIPT_DIR;     // folder of the running executable
    std::filesystem::path user_data_dir;  // the shared data folder (or SCRIPT_DIR when it cannot be made)
    std::filesystem::path CONFIG_FILE;    // user_data_dir / "config.json"
    std::filesystem::path CORRUPT_DB;     // user_data_dir / "corrupt_images.db"
    std::filesystem::path LOG_DIR;        // user_data_dir / "log"
    std::filesystem::path SECRET_KEY_FILE;  // user_data_dir / "secret.key": key that protects the AI key
};

// Returns the paths computed from the environment now (creates the data folder when missing).
[[nodiscard]] AppPaths compute_app_paths();

// Makes `paths` the process-wide paths; the start-up calls it before any other thread runs.
void set_app_paths(AppPaths paths);

// Returns a copy of the process-wide paths; computes and sets them on first use when the
// start-up did not.
[[nodiscard]] AppPaths app_paths();

} // namespace ortelo
