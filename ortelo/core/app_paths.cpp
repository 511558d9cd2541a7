#include "ortelo/core/app_paths.hpp"

#include "platform/folders.hpp"
#include "suite/data_folder.hpp"

#include <memory>
#include <mutex>

namespace ortelo {

namespace {

// Guards the process-wide paths; set at start-up, read everywhere afterwards.
std::mutex paths_mutex;
std::shared_ptr<const AppPaths> current_paths;

} // namespace

AppPaths compute_app_paths()
{
    AppPaths paths;
    paths.SCRIPT_DIR = platform::program_folder();
    paths.user_data_dir = suite::data_folder();
    paths.CONFIG_FILE = paths.user_data_dir / "config.json";
    paths.CORRUPT_DB = paths.user_data_dir / "corrupt_images.db";
    paths.LOG_DIR = paths.user_data_dir / "log";
    paths.SECRET_KEY_FILE = paths.user_data_dir / "secret.key";
    return paths;
}

void set_app_paths(AppPaths paths)
{
    auto fresh = std::make_shared<const AppPaths>(std::move(paths));
    std::lock_guard lock{paths_mutex};
    current_paths = std::move(fresh);
}

AppPaths app_paths()
{
    std::lock_guard lock{paths_mutex};
    if (!current_paths) {
        current_paths = std::make_shared<const AppPaths>(compute_app_paths());
    }
    return *current_paths;
}

} // namespace ortelo
