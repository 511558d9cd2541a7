#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace suite {

// Makes the thumbnail cache entry of a photo and width: generates the thumbnail, writes it to
// `folder` / thumb_cache_key(filepath, width) through a temporary file renamed over any earlier
// one, then records it in `thumb_meta` of `cache` (when given) under the photo's path key.
// Returns the thumbnail file's path, or nothing when no thumbnail could be made or the file
// could not be written (then nothing is recorded). A failure to record is ignored: the file
// stays. Never throws.
std::optional<std::filesystem::path> make_thumbnail_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                          const std::string& filepath, int width,
                                                          const ThumbnailOptions& options = {}) noexcept;

} // namespace suite
