#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/database_file_error.hpp"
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
// Returns the thumbnail file's path, or nothing when no thumbnail could be made, the file could
// not be written (then nothing is recorded) or its row could not be recorded (then the file is
// removed again, so that no file is left that no row lists); tells through `write_error` (when
// given) the errno of a thumbnail made whose file could not be written, 0 otherwise, and through
// `row_error` (when given) why the row of a file written could not be recorded, nothing
// otherwise. Never throws.
std::optional<std::filesystem::path> make_thumbnail_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                          const std::string& filepath, int width,
                                                          const ThumbnailOptions& options = {},
                                                          int* write_error = nullptr,
                                                          std::optional<DatabaseFileError>* row_error = nullptr) noexcept;

// Makes the thumbnail cache entries of a photo at each of `widths` as make_thumbnail_entry does
// one by one, reading the photo once for all of them (generate_thumbnails). Returns one entry per
// width, in order; tells through `write_errors` (when given, one per width) the errno of each
// thumbnail made whose file could not be written, 0 for the others, and through `row_errors`
// (when given, one per width) why each row of a file written could not be recorded. Never throws.
std::vector<std::optional<std::filesystem::path>> make_thumbnail_entries(
    MetadataCache* cache, const std::filesystem::path& folder, const std::string& filepath,
    std::span<const int> widths, const ThumbnailOptions& options = {}, std::vector<int>* write_errors = nullptr,
    std::vector<std::optional<DatabaseFileError>>* row_errors = nullptr) noexcept;

// Records the thumbnail file `thumb_path` of a photo and width, already written, in `thumb_meta`
// of `cache` (when given) under the photo's path key. Returns whether the row was recorded (true
// when no cache is given); when it was not, tells through `why` (when given) the cache file's
// error, as suite::current_database_error tells it (nothing when even that found no memory).
// Never throws.
bool record_thumbnail_entry(MetadataCache* cache, const std::string& filepath, int width,
                            const std::filesystem::path& thumb_path,
                            std::optional<DatabaseFileError>* why = nullptr) noexcept;

} // namespace suite
