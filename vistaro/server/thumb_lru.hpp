#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace vistaro {

// The memory cache of served thumbnails: cache key -> JPEG bytes, bounded in entries (not bytes),
// least recently used evicted first. The bytes are shared, never changed, so a reply can send them
// without a copy while the entry is evicted or replaced. Every operation runs wholly under one
// plain lock, held only for the map operation itself. Safe from any thread.
class ThumbLRU {
public:
    // Makes an empty cache of at most `maxsize` entries.
    explicit ThumbLRU(std::size_t maxsize = 500);
    ThumbLRU(const ThumbLRU&) = delete;
    ThumbLRU& operator=(const ThumbLRU&) = delete;

    // Returns the bytes of `key` and marks it most recently used, or nothing when it is absent.
    [[nodiscard]] std::optional<std::string> get(const std::string& key);

    // As get(), but shares the bytes instead of copying them; null when `key` is absent.
    [[nodiscard]] std::shared_ptr<const std::string> share(const std::string& key);

    // Stores `data` as the most recently used entry of `key`: a present key has its bytes replaced
    // without any eviction; a new key past the capacity evicts exactly the least recently used one.
    void put(const std::string& key, std::string data);

    // As above, with bytes to share (not null).
    void put(const std::string& key, std::shared_ptr<const std::string> data);

    // Removes the entry of `key` when there is one, so the next request reads the thumbnail anew.
    void remove(const std::string& key);

    // Removes every entry.
    void clear();

    // Returns the capacity in entries.
    [[nodiscard]] std::size_t maxsize() const noexcept { return _maxsize; }

private:
    using Entries = std::list<std::pair<std::string, std::shared_ptr<const std::string>>>;  // least recently used first

    Entries _cache;
    std::unordered_map<std::string, Entries::iterator> index_;  // key -> its entry in _cache
    std::size_t _maxsize;
    std::mutex _lock;  // guards _cache and index_; never re-entered
};

} // namespace vistaro
