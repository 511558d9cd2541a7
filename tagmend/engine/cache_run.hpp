#pragma once

#include "platform/event.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tagmend {

// Everything one run of a cache action (build, refresh, cleanup) works with, taken on the Tk
// thread when it is started.
struct CacheRun {
    std::filesystem::path folder;                           // the folder to work on (cleanup: unused)
    bool include_subfolders = true;                         // "Process subfolders" (cleanup: unused)
    std::string et_path;                                    // the ExifTool to read with (cleanup: unused)
    std::filesystem::path db_file;                          // imagecache.db
    std::optional<std::filesystem::path> thumb_dir;         // the thumbnail folder; nothing: none usable
    int workers = 2;                                        // thumbnail threads
    std::filesystem::path thumbnailer;                      // build: the thumbnail worker program; empty: made on the threads
    int slice_readers = 1;                                  // build: ExifTool reads of slices at once
    std::shared_ptr<platform::Event> pause;                 // set: running; cleared: paused
    std::shared_ptr<std::atomic<bool>> quit;                // true: stop at the next checkpoint
    std::function<std::chrono::system_clock::time_point()> now{}; // the clock; empty: the system clock
};

// Returns the run of a cache action over `folder` and its subfolders into `db_file` and
// `thumb_dir`, reading with the ExifTool `et_path`, with this machine's thumbnail threads and
// slice readers as the tab starts them, the thumbnail worker program beside this program, and
// fresh pause (set: running) and quit (false) flags.
[[nodiscard]] CacheRun machine_cache_run(const std::filesystem::path& folder, const std::string& et_path,
                                         const std::filesystem::path& db_file,
                                         const std::optional<std::filesystem::path>& thumb_dir);

} // namespace tagmend
