#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace suite {

// Makes the thumbnail cache entry of a photo and width: generates the thumbnail, writes it to
// `folder` / thumb_cache_key(filepath, width) through a temporary file renamed over any earlier
// one, then records it in `thumb_meta` of `cache` (when given) under the photo's path key.
// Returns the thumbnail file's path, or nothing when no thumbnail could be made or the file
// could not be written (then nothing is recorded); tells through `write_error` (when given) the
// errno of a thumbnail made whose file could not be written, 0 otherwise. A failure to record is
// ignored: the file stays. Never throws.
std::optional<std::filesystem::path> make_thumbnail_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                          const std::string& filepath, int width,
                                                          const ThumbnailOptions& options = {},
                                                          int* write_error = nullptr) noexcept;

// Makes the thumbnail cache entries of a photo at each of `widths` as make_thumbnail_entry does
// one by one, reading the photo once for all of them (generate_thumbnails). Returns one entry per
// width, in order; tells through `write_errors` (when given, one per width) the errno of each
// thumbnail made whose file could not be written, 0 for the others. Never throws.
std::vector<std::optional<std::filesystem::path>> make_thumbnail_entries(MetadataCache* cache,
                                                                         const std::filesystem::path& folder,
                                                                         const std::string& filepath,
                                                                         std::span<const int> widths,
                                                                         const ThumbnailOptions& options = {},
                                                                         std::vector<int>* write_errors = nullptr) noexcept;

// Records the thumbnail file `thumb_path` of a photo and width, already written, in `thumb_meta`
// of `cache` (when given) under the photo's path key. A failure to record is ignored: the file
// serves without its row. Never throws.
void record_thumbnail_entry(MetadataCache* cache, const std::string& filepath, int width,
                            const std::filesystem::path& thumb_path) noexcept;

} // namespace suite
