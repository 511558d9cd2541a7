#pragma once

#include <filesystem>
#include <optional>

namespace tagmend {

// The folders and files the metadata sync program fixes once at start, before any window.
struct TagmendPaths {
    std::filesystem::path SCRIPT_DIR;                      // folder of the running executable
    std::filesystem::path _user_data_dir;                  // the suite's shared data folder (or SCRIPT_DIR)
    std::filesystem::path _meta_cache_db;                  // _user_data_dir / "imagecache.db"
    std::optional<std::filesystem::path> _thumb_cache_dir; // "thumbcache" there, else the private fallback
};

// Returns the paths computed from the environment now; makes the data and thumbnail folders.
[[nodiscard]] TagmendPaths compute_tagmend_paths();

// Returns the number of thumbnail threads of the cache builder, each with its worker process:
// one and a half per processor, at least 2 (4 processors when the system cannot tell), as each
// worker stands idle for part of every photo (its own libvips thread, the file system).
[[nodiscard]] int thumb_workers() noexcept;

// Returns how many slices the cache build reads with ExifTool at once: one per processor, at
// least 1 (4 processors when the system cannot tell).
[[nodiscard]] int slice_readers() noexcept;

} // namespace tagmend
