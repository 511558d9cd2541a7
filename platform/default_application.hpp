#pragma once

#include <string_view>

#include "platform/launch_result.hpp"

namespace platform {

// Opens a file, folder or address with the user's default application for it (the desktop's
// own choice, through GIO's default-application launch; never a shell). `target` is an absolute
// path (turned into a file URI) or a URI with a scheme ("https://...", "file:///..."); anything
// else, a relative path included, is refused. Returns once the application was started; on
// failure the result holds the system's error text ("no application is registered...").
// Blocks briefly while the application starts; safe from any thread.
[[nodiscard]] LaunchResult open_with_default_application(std::string_view target);

} // namespace platform
