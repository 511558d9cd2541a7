#include "ortelo/core/startup.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"

#include "suite/thumbnails/image_library.hpp"

#include <chrono>

namespace ortelo {

std::filesystem::path start_up()
{
    // Image decoders; a failure is not fatal: photos that cannot be decoded are handled where
    // they are opened.
    try {
        suite::ensure_image_library();
    } catch (const std::exception&) {
    }

    set_app_paths(compute_app_paths());
    start_corrupt_writer();

    S.reset_to_defaults();
    _apply_settings();

    const auto log_file = open_run_log(app_paths().LOG_DIR, std::chrono::system_clock::now());
    write_start_lines(log_file);
    return log_file;
}

} // namespace ortelo
