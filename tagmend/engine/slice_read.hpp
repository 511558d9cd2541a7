#pragma once

#include "suite/cache/metadata_cache.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tagmend {

// A photo to read and its file stamp, read before the read.
struct TimedPath {
    std::string path;        // the photo, as scan_images gives it
    suite::FileStamp stamp;  // the file as it was before the read
};

// Returns the paths of the photos, in their order.
[[nodiscard]] std::vector<std::string> paths_of(const std::vector<TimedPath>& photos);

// Returns what one ExifTool run (`et_path`) answers for the photos: (path, record) pairs, none
// when the run failed or the list is empty. Safe from any thread.
[[nodiscard]] std::vector<suite::MetaItem> read_slice(const std::string& et_path, const std::vector<TimedPath>& photos);

// Stores `answer`, the read of `photos`, in `cache`, each row with its photo's stamp from
// `photos` (an answer naming another photo is left out). Returns the number of entries of
// `answer`. Throws the cache's database errors.
std::size_t store_slice(suite::MetadataCache& cache, const std::vector<TimedPath>& photos,
                        const std::vector<suite::MetaItem>& answer);

// Reads the photos with one ExifTool run (`et_path`; none for an empty list) and stores what it
// answers in `cache`, each row with the file stamp read before the read, so a photo rewritten
// meanwhile looks stale next time. Returns the number of entries the read answered
// (0 when it failed). Throws the cache's database errors.
std::size_t read_and_store(suite::MetadataCache& cache, const std::string& et_path,
                           const std::vector<TimedPath>& photos);

} // namespace tagmend
