#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace ortelo::settings {

// The shared caches whose sizes the General tab shows, in display order: key and display name.
struct CacheItem {
    const char* key;
    const char* name;
};
inline constexpr CacheItem CACHE_ITEMS[] = {
    {"geocache", "Geocache DB"}, {"imagecache", "Metadata cache"}, {"thumbcache", "Thumbnail cache"}};

// Returns the display text of a byte count: "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB", "1.00 GB".
[[nodiscard]] std::string _fmt_size(std::uint64_t size);

// Returns the bytes of the regular files directly inside `folder` (subfolders not counted); an
// access error ends the walk with the sum reached so far.
[[nodiscard]] std::uint64_t _dir_size(const std::filesystem::path& folder) noexcept;

// Returns the byte count of each cache of the data folder: "geocache" and "imagecache" the
// database file with its write-ahead log ("-wal"), "thumbcache" the thumbnail folder; 0 for
// what is missing or unreadable.
[[nodiscard]] std::map<std::string, std::uint64_t> _calc_cache_sizes(const std::filesystem::path& data_dir);

} // namespace ortelo::settings
