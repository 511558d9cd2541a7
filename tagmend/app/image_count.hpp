#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tagmend {

// Every how many images the count reports a running figure (tested once per finished folder).
inline constexpr std::int64_t COUNT_REPORT_STEP = 500;

// Counts the images of `folder` by name alone, opening no file. With `include_subfolders` it walks
// the tree top-down (a folder's own entries, then its subfolders in listing order, links to
// folders not followed), counts the entries of each folder that are not folders and carry an
// image suffix, and after each folder calls `on_running` with the total when it is a multiple
// of COUNT_REPORT_STEP (0 included); folders that cannot be listed are passed over. Without it,
// it counts every entry of the folder itself whose name has an image suffix, folders included,
// and never calls `on_running`; an unreadable folder counts 0. Between folders it stops early
// when `stopped` returns true. Returns the count. Never throws for unreadable folders.
std::int64_t count_images(const std::filesystem::path& folder, bool include_subfolders,
                          const std::function<void(std::int64_t)>& on_running,
                          const std::function<bool()>& stopped);

// Returns the running text of the count: "Scanning... 1,500 images so far".
[[nodiscard]] std::string count_running_text(std::int64_t count);

// Returns the final text of the count: "1,234 images found".
[[nodiscard]] std::string count_final_text(std::int64_t count);

} // namespace tagmend
