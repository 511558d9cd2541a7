#include "ortelo/ui/exiftool_version.hpp"

#include <exception>

#include "platform/child_process.hpp"

namespace ortelo::ui {

std::string exiftool_version(const std::string& command, std::chrono::milliseconds timeout)
{
    try {
        const auto result = platform::run_process({command, "-ver"}, timeout);
        if (!result.started || result.timed_out || result.exit_code != 0) {
            return "unknown";
        }
        constexpr const char* blanks = " \t\r\n\f\v";
        const auto first = result.out.find_first_not_of(blanks);
        if (first == std::string::npos) {
            return "";
        }
        return result.out.substr(first, result.out.find_last_not_of(blanks) - first + 1);
    } catch (const std::exception&) {
        return "unknown";
    }
}

} // namespace ortelo::ui
