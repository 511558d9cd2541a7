#pragma once

#include "platform/launch_result.hpp"

#include <filesystem>
#include <memory>

namespace vistaro {

// What the corrupt-image manager asks of the desktop. Tests replace it with a recording one.
class CorruptDesktop {
public:
    virtual ~CorruptDesktop() = default;

    // Shows the file `path` selected in the file manager (its folder when that is all there is).
    virtual platform::LaunchResult reveal(const std::filesystem::path& path) = 0;
    // Opens the folder `path` with its default application.
    virtual platform::LaunchResult open_folder(const std::filesystem::path& path) = 0;
    // Opens the photo `path` with the program the desktop associates with its type.
    virtual platform::LaunchResult open_default(const std::filesystem::path& path) = 0;
    // Moves `path` to the user's trash, restorable; never deletes it for good.
    virtual platform::LaunchResult trash(const std::filesystem::path& path) = 0;
};

// Returns the desktop of the running session: the file manager's D-Bus interface, GIO's
// default applications and its freedesktop trash.
[[nodiscard]] std::shared_ptr<CorruptDesktop> system_desktop();

} // namespace vistaro
