#include "ortelo/windows/store_window.hpp"

#include "ortelo/core/run_log.hpp"
#include "platform/error_text.hpp"

namespace ortelo::windows {

std::unique_ptr<GeoCache> open_window_store(const StoreWindowContext& context) noexcept
{
    try {
        return std::make_unique<GeoCache>(context.db_path);
    } catch (...) {
        report_store_error(*context.dialogs, context.parent, "Could not open the location store");
        return nullptr;
    }
}

void report_store_error(tk::Dialogs& dialogs, std::string_view parent, std::string_view what) noexcept
{
    try {
        const std::string message = std::string(what) + ":\n" + platform::current_error_text();
        log().error("{}", message);
        dialogs.show_error(parent, "Error", message);
    } catch (...) {
        // A box that cannot be shown leaves the line in the run log.
    }
}

} // namespace ortelo::windows
