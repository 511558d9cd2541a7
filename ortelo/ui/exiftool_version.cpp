#include "ortelo/ui/exiftool_version.hpp"

#include <exception>

#include "platform/child_process.hpp"
#include "platform/text.hpp"

namespace ortelo::ui {

std::string exiftool_version(const std::string& command, std::chrono::milliseconds timeout)
{
    try {
        const auto result = platform::run_process({command, "-ver"}, timeout);
        if (!result.started || result.timed_out || result.exit_code != 0) {
            return "unknown";
        }
        return platform::trimmed(result.out);
    } catch (const std::exception&) {
        return "unknown";
    }
}

} // namespace ortelo::ui
