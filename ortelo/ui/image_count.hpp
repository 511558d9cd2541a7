#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "ortelo/pipeline/image_scan.hpp"

namespace ortelo::ui {

// Returns the number of files with a suffix of IMAGE_EXTS in `folder` (and, with
// `include_subfolders`, in its subfolders at any depth; links to folders are not followed). Only
// names are read. A subfolder that cannot be listed is skipped and the walk goes on; a folder that
// cannot be listed at all counts 0. `lister` lists one folder (list_directory when empty).
[[nodiscard]] std::int64_t count_images(const std::filesystem::path& folder, bool include_subfolders,
                                        const DirectoryLister& lister = {}) noexcept;

// The main window's image count, shared with the count threads: only the newest count's result
// is kept. Safe from any thread.
class ImageCount {
public:
    // Starts a new count: the number becomes 0 and earlier counts can no longer store theirs.
    // Returns the new count's generation.
    std::uint64_t begin() noexcept;

    // Stores `count` when `generation` is still the newest count's; returns whether it did.
    bool finish(std::uint64_t generation, std::int64_t count) noexcept;

    // Returns whether `generation` is the newest count's.
    [[nodiscard]] bool is_newest(std::uint64_t generation) const noexcept;

    // Returns the number of the newest finished count (0 before any, and while one runs).
    [[nodiscard]] std::int64_t value() const noexcept;

private:
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::int64_t count_ = 0;
};

} // namespace ortelo::ui
