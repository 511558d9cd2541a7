#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ortelo {

// Deletes the image_meta rows of these photos (keyed by suite::normalise_path) from the shared
// metadata cache `db_file` (by default imagecache.db in the data folder), so the photo browser and
// Tagmend read the photos again after Ortelo wrote them with their file time kept. Creates
// nothing when the file does not exist. Failures go to the run log as warnings; never throws.
void forget_cached_meta(const std::vector<std::string>& filepaths, const std::filesystem::path& db_file = {}) noexcept;

} // namespace ortelo
