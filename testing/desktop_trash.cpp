/*
 * Points XDG_DATA_HOME into `home_`, which must be constructed first, and makes that folder.
 */
#include "testing/desktop_trash.hpp"

namespace testing_kit {

DesktopTrash::DesktopTrash() : data_home_{"XDG_DATA_HOME", (home_.path() / "data").string()}
{
    std::filesystem::create_directories(home_.path() / "data");
}

} // namespace testing_kit
