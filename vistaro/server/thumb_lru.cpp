/*
 * Keeps entries in a list ordered by use and finds them through a map of list iterators, so no
 * operation scans the list for a key. get() copies the bytes after share() has released the lock.
 */
#include "vistaro/server/thumb_lru.hpp"

namespace vistaro {

ThumbLRU::ThumbLRU(std::size_t maxsize) : _maxsize{maxsize} {}

std::optional<std::string> ThumbLRU::get(const std::string& key)
{
    const std::shared_ptr<const std::string> bytes = share(key);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

std::shared_ptr<const std::string> ThumbLRU::share(const std::string& key)
{
    const std::lock_guard hold{_lock};
    const auto found = index_.find(key);
    if (found == index_.end())
        return nullptr;
    // Splicing relinks the node without moving it, so the iterator in index_ stays valid.
    _cache.splice(_cache.end(), _cache, found->second);
    return found->second->second;
}

void ThumbLRU::put(const std::string& key, std::string data)
{
    put(key, std::make_shared<const std::string>(std::move(data)));
}

void ThumbLRU::put(const std::string& key, std::shared_ptr<const std::string> data)
{
    const std::lock_guard hold{_lock};
    if (const auto found = index_.find(key); found != index_.end()) {
        _cache.splice(_cache.end(), _cache, found->second);
        found->second->second = std::move(data);
        return;
    }
    _cache.emplace_back(key, std::move(data));
    // If the index insert throws, the list entry must go too, or no key would find it.
    try {
        index_.emplace(key, std::prev(_cache.end()));
    } catch (...) {
        _cache.pop_back();
        throw;
    }
    if (_cache.size() > _maxsize) {
        // The index goes first, as its key is read from the front node.
        index_.erase(_cache.front().first);
        _cache.pop_front();
    }
}

void ThumbLRU::remove(const std::string& key)
{
    const std::lock_guard hold{_lock};
    if (const auto found = index_.find(key); found != index_.end()) {
        _cache.erase(found->second);
        index_.erase(found);
    }
}

void ThumbLRU::clear()
{
    const std::lock_guard hold{_lock};
    index_.clear();
    _cache.clear();
}

} // namespace vistaro
