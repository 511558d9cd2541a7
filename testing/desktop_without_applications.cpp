#include "testing/desktop_without_applications.hpp"

#include <filesystem>

namespace testing_kit {

namespace {

// Returns `folder`, made first when `system` is true with a link to each entry of /usr/share
// but its applications.
std::string prepared(const std::filesystem::path& folder, bool system)
{
    std::filesystem::create_directories(folder);
    if (system) {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/share")) {
            if (entry.path().filename() != "applications") {
                std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
            }
        }
    }
    return folder.string();
}

} // namespace

DesktopWithoutApplications::DesktopWithoutApplications()
    : data_home_{"XDG_DATA_HOME", prepared(home_.path() / "data", false)},
      config_home_{"XDG_CONFIG_HOME", prepared(home_.path() / "config", false)},
      data_dirs_{"XDG_DATA_DIRS", prepared(home_.path() / "system-data", true)},
      config_dirs_{"XDG_CONFIG_DIRS", prepared(home_.path() / "system-config", false)}
{
}

} // namespace testing_kit
