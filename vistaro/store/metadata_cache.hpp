#pragma once

#include "suite/cache/image_meta.hpp"
#include "suite/cache/metadata_cache.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vistaro {

// The photo browser's earlier cache file in the data folder, moved or merged into
// imagecache.db once.
inline constexpr const char* LEGACY_CACHE_FILE_NAME = "vistaro_cache.db";

// How many paths one cache query of get_batch asks for (below SQLite's parameter limit).
inline constexpr std::size_t GET_BATCH_CHUNK = 900;

// The cached records of some photos: path key -> record.
using CachedRecords = std::unordered_map<std::string, suite::ImageMeta>;

// Moves or merges the legacy cache of `data_dir` into its imagecache.db: with no imagecache.db
// the legacy file is opened and closed once (so its write-ahead log is folded in) and renamed;
// with both, the legacy rows whose path the cache lacks are copied column by column and the
// legacy file is deleted. Any failure leaves both files as they are (tried again next start).
void migrate_legacy_cache(const std::filesystem::path& data_dir) noexcept;

// Runs migrate_legacy_cache, then opens imagecache.db of `data_dir` (creating its schema).
// Throws SQLite::Exception or std::filesystem::filesystem_error when the cache cannot be opened.
[[nodiscard]] std::unique_ptr<suite::MetadataCache> open_metadata_cache(const std::filesystem::path& data_dir);

// Returns the cached record of every path in `filepaths` that has a usable row, read by column
// position with one query per GET_BATCH_CHUNK paths, without a freshness test: NULL, 0 or empty
// values take the record defaults (aspect 1.333), list columns are JSON lists whose numbers are
// taken as their text. A row whose `keywords` or `persons` is not a JSON list is left out, so
// that photo counts as uncached. Runs on the cache's connection under its lock. Throws
// SQLite::Exception on database errors.
[[nodiscard]] CachedRecords get_batch(suite::MetadataCache& cache, const std::vector<std::string>& filepaths);

// Returns what get_batch returns, without the rows that are not fresh: a row without a file
// stamp, or whose stamp is not still_current against its photo's stamp read now (after the
// lock is released; a photo that cannot be examined counts as changed). The paths of the rows
// left out go to `changed` (when given), in no promised order.
[[nodiscard]] CachedRecords get_fresh_batch(suite::MetadataCache& cache, const std::vector<std::string>& filepaths,
                                            std::vector<std::string>* changed = nullptr);

} // namespace vistaro
