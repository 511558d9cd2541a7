#pragma once

#include "suite/cache/image_meta.hpp"
#include "suite/cache/metadata_cache.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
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

// What opening imagecache.db at start-up came to.
struct OpenedCache {
    std::unique_ptr<suite::MetadataCache> cache;  // none: the browser runs without the cache this time
    std::string notice;                           // what the window tells the user; empty when all went well
};

// Receives, on the thread that found it, the copy of a cache found damaged after the start and
// the sentence that tells the user where it is and that a new one was made.
using LaterSetAside = std::function<void(const std::filesystem::path& kept, const std::string& notice)>;

// Opens imagecache.db of `data_dir` for the start of the browser, as open_metadata_cache does, but a
// damaged file, or one of another layout, is set aside and made anew, and the notice says where
// the copy is. A file that a later statement finds damaged is set aside and made anew as well
// (suite::MetadataCache::renew_when_damaged), told to `told_later` once per copy. A cache that
// cannot be used (locked by another program past the busy time-out, a full disk, no access) gives
// no cache and a notice that says why and that the browser runs without it. Never throws for the
// file's state.
[[nodiscard]] OpenedCache open_cache_for_start(const std::filesystem::path& data_dir,
                                               const LaterSetAside& told_later = {});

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
