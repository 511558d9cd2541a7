// Ortelo's batch run without a window, for the tests and the benchmark that end it with SIGKILL
// in the middle of its work: start-up as every mode does it, then one run over a folder that
// writes the place of each cluster into its photos (no POI, no AI), as the main window's Start.
//
// Usage: ortelo-run-child FOLDER
// The data folder is the suite's (LOCALAPPDATA); the services are the environment's
// (ORTELO_NOMINATIM_URL, ORTELO_OVERPASS_URLS); ExifTool is the one Ortelo finds (config.json
// first). Prints the run's log lines and then "done U F E": the photos updated, failed to write and
// in failed clusters; ends with status 0 when the run ended, 1 when it could not start, 2 for a
// wrong command line.

#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/pipeline/process_images.hpp"
#include "suite/thumbnails/image_library.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    suite::prepare_image_library();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() != 1) {
        std::cerr << "usage: ortelo-run-child FOLDER\n";
        return 2;
    }
    try {
        ortelo::start_up();
        if (!ortelo::init_exiftool()) {
            std::cout << "no exiftool" << std::endl;
            std::_Exit(1);
        }
        ortelo::RunOptions options;
        options.folder = args[0];
        options.cache_db_path = ortelo::geocache_db_path();
        options.quick_poi = true;
        std::mutex out_lock;
        ortelo::RunCallbacks callbacks;
        callbacks.log = [&out_lock](const std::string& level, const std::string& message) {
            const std::lock_guard held{out_lock};
            std::cout << level << ": " << message << std::endl;
        };
        callbacks.progress = [](int, int) {};
        callbacks.done = [&out_lock](const ortelo::RunStats& stats) {
            const std::lock_guard held{out_lock};
            std::cout << "done " << stats.updated << " " << stats.write_failed << " " << stats.errors << std::endl;
        };
        ortelo::process_images(options, callbacks, ortelo::RunControl::fresh());
        std::cout.flush();
        // Background Overpass queries may still run on their daemon threads: end without destructors.
        std::_Exit(0);
    } catch (const std::exception& error) {
        std::cout << "failed " << error.what() << std::endl;
        std::_Exit(1);
    }
}
