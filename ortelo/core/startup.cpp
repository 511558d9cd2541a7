#include "ortelo/core/startup.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"

#include <vips/vips8>

#include <chrono>

namespace ortelo {

std::filesystem::path start_up()
{
    // Image decoders, HEIF among them when libvips was built with it; a failure is not fatal:
    // photos that cannot be decoded are handled where they are opened.
    static const bool vips_ready = VIPS_INIT("ortelo") == 0;
    (void)vips_ready;

    set_app_paths(compute_app_paths());
    start_corrupt_writer();

    S.reset_to_defaults();
    _apply_settings();

    const auto log_file = open_run_log(app_paths().LOG_DIR, std::chrono::system_clock::now());
    write_start_lines(log_file);
    return log_file;
}

} // namespace ortelo
