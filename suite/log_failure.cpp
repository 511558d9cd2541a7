#include "suite/log_failure.hpp"

#include "platform/disk_room.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace suite {

spdlog::err_handler log_failure_told_once(std::function<void(const std::string&)> tell)
{
    auto told = std::make_shared<std::atomic<bool>>(false);
    return [told = std::move(told), tell = std::move(tell)](const std::string& failure) {
        if (told->exchange(true) || !tell) {
            return;
        }
        try {
            tell(failure);
        } catch (...) {
            // Nowhere left to tell it.
        }
    };
}

std::string log_failure_text(const std::filesystem::path& file, const std::string& failure)
{
    const std::string name = "\"" + file.string() + "\"";
    if (platform::disk_is_full(file.parent_path())) {
        return "The disk that holds " + name + " is full, so the rest of this run is not logged.";
    }
    return "The log file " + name + " cannot be written (" + failure + "), so the rest of this run is not logged.";
}

} // namespace suite
