#pragma once

#include "suite/corrupt_image_registry.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "vistaro/store/corrupt_image_db.hpp"
#include "vistaro/store/data_file_notices.hpp"
#include "vistaro/store/debug_log.hpp"
#include "vistaro/store/exiftool_access.hpp"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vistaro {

// The values the photo browser sets once at start and every part of it uses: the data folder
// and its files, the photo suffixes, the ExifTool access with its lock, the corrupt-image store
// with the registry's writer, and the debug log. Made once by start-up and handed on; the only
// shared state of the image store.
class StartupValues {
public:
    // Sets the values for `data_dir` (which must exist), empties the debug log to its header and
    // starts the corrupt-image writer thread (detached, for the life of the process). ExifTool
    // is not searched here (see exiftool().init_exiftool()).
    StartupValues(std::filesystem::path data_dir, suite::ExiftoolSearchPlaces places);
    StartupValues(const StartupValues&) = delete;
    StartupValues& operator=(const StartupValues&) = delete;

    // Returns the data folder.
    [[nodiscard]] const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
    // Returns config.json in the data folder (only ever read).
    [[nodiscard]] std::filesystem::path config_file() const { return data_dir_ / "config.json"; }
    // Returns imagecache.db in the data folder.
    [[nodiscard]] std::filesystem::path meta_cache_db() const;
    // Returns corrupt_images.db in the data folder.
    [[nodiscard]] std::filesystem::path corrupt_db() const { return data_dir_ / "corrupt_images.db"; }
    // Returns viewer_debug.log in the data folder.
    [[nodiscard]] std::filesystem::path viewer_log() const { return data_dir_ / "viewer_debug.log"; }

    // Returns the photo suffixes of the folder scan.
    [[nodiscard]] static std::span<const std::string_view> image_extensions() noexcept;

    // Returns the ExifTool access (its `_et_lock` and `_et_run`).
    [[nodiscard]] ExiftoolAccess& exiftool() noexcept { return exiftool_; }

    // Returns the holder of the one corrupt-image store.
    [[nodiscard]] CorruptImageDB& corrupt_image_db() noexcept { return *corrupt_db_; }

    // Hands a photo that cannot be read to the corrupt-image registry and returns at once.
    void _flag_corrupt(std::string filepath) noexcept { registry_.flag(std::move(filepath)); }

    // Returns the registry, so tests and orderly ends can wait for its writer.
    [[nodiscard]] const suite::CorruptImageRegistry& corrupt_registry() const noexcept { return registry_; }

    // Appends a line to the debug log; never throws.
    void _vlog(std::string_view msg) noexcept { debug_log_._vlog(msg); }

    // Returns what the window is told of a data file that stopped taking writes this session
    // (the program sets its sink); the registry's writer tells it of the rows it cannot write.
    [[nodiscard]] DataFileNotices& data_file_notices() noexcept { return *notices_; }

    // Logs "`what`: cache not written: <error>" and, the first time this session, tells the
    // window which file and why. Call inside the catch block of a failed imagecache.db write
    // only; never throws.
    void _cache_not_written(std::string_view what) noexcept;

private:
    std::filesystem::path data_dir_;
    DebugLog debug_log_;
    ExiftoolAccess exiftool_;
    // Both shared with the registry's writer thread, which may outlive this object at process end.
    std::shared_ptr<CorruptImageDB> corrupt_db_;
    std::shared_ptr<DataFileNotices> notices_;
    suite::CorruptImageRegistry registry_;
};

} // namespace vistaro
