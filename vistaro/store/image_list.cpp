/*
 * Keeps the photo records of one scan and two indexes, keyword key to positions and rating to
 * positions, in step with them. The constructor fixes paths, folders and the path map, so those
 * are read without the lock; metadata and indexes change only with it held. Each replacement takes
 * a record out of the indexes under its old values, stores the new ones and indexes it again.
 * Records enter the indexes when filled, rated or passed to _build_indexes_for, not when the list
 * is made.
 */
#include "vistaro/store/image_list.hpp"

#include "vistaro/store/keyword_key.hpp"

#include <algorithm>
#include <set>

namespace vistaro {

namespace {

// Returns the distinct index keys of a record's keywords.
std::set<std::string> keys_of(const std::vector<std::string>& keywords)
{
    // The set merges keywords that differ only in case: "Cat" and "cat" give one key.
    std::set<std::string> keys;
    for (const auto& keyword : keywords) {
        keys.insert(unicode_lower(keyword));
    }
    return keys;
}

// Inserts `idx` into an ascending list of positions, once.
void insert_sorted(std::vector<std::uint32_t>& positions, std::uint32_t idx)
{
    // Example: 9 is appended to [2, 5], while 3 goes through the search below and gives [2, 3, 5];
    // 5 changes nothing.
    if (positions.empty() || positions.back() < idx) {
        positions.push_back(idx);  // the scan indexes in ascending order
        return;
    }
    const auto at = std::lower_bound(positions.begin(), positions.end(), idx);
    if (at == positions.end() || *at != idx) {
        positions.insert(at, idx);
    }
}

// Removes `idx` from the list under `key`, and the key when no position is left.
template <typename Index, typename Key>
void erase_sorted(Index& index, const Key& key, std::uint32_t idx)
{
    const auto entry = index.find(key);
    // A record that was never indexed may have no entry here, so a missing key or position is
    // passed over.
    if (entry == index.end()) {
        return;
    }
    auto& positions = entry->second;
    const auto at = std::lower_bound(positions.begin(), positions.end(), idx);
    if (at != positions.end() && *at == idx) {
        positions.erase(at);
    }
    // Dropping the empty list keeps keyword_keys from naming keywords that no record has any more.
    if (positions.empty()) {
        index.erase(entry);
    }
}

// Returns the folder part of a path key ("/" for a file at the root).
std::string_view folder_of(std::string_view path) noexcept
{
    // "/a/b.jpg" gives "/a", and "/b.jpg" gives "/"; a text without a slash gives an empty folder.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace

ImageList::ImageList(std::vector<std::string> paths)
{
    images_.reserve(paths.size());
    path_to_idx_.reserve(paths.size());
    std::shared_ptr<const std::string> folder;
    for (auto& path : paths) {
        const std::string_view parent = folder_of(path);
        // Neighbouring records of one folder share a single string; only the previous folder is
        // compared. `parent` views `path`, so it must be used before the move below.
        if (!folder || *folder != parent) {
            folder = std::make_shared<const std::string>(parent);
        }
        images_.push_back(StoredImage{std::move(path), folder, {}, false, false});
    }
    // The map's keys view the stored paths, so it is filled only once all records are in their
    // final place. A repeated path keeps its first position.
    for (std::size_t i = 0; i < images_.size(); ++i) {
        path_to_idx_.emplace(images_[i].path, static_cast<std::uint32_t>(i));
    }
    // Until fill_from_cache runs, every position counts as uncached.
    stale_indices_.reserve(images_.size());
    for (std::size_t i = 0; i < images_.size(); ++i) {
        stale_indices_.push_back(static_cast<std::uint32_t>(i));
    }
}

std::optional<std::size_t> ImageList::index_of(std::string_view path) const
{
    const auto it = path_to_idx_.find(path);
    if (it == path_to_idx_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string_view ImageList::View::name(std::size_t idx) const noexcept
{
    const std::string& path = list_.images_[idx].path;
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name.
    // The view points into the stored path and lives no longer than the list.
    return std::string_view{path}.substr(path.rfind('/') + 1);
}

std::optional<ImageRecord> ImageList::record(std::size_t idx) const
{
    if (idx >= images_.size()) {
        return std::nullopt;
    }
    const StoredImage& image = images_[idx];
    ImageRecord copy;
    copy.path = image.path;
    copy.name = image.path.substr(image.path.rfind('/') + 1);
    copy.folder = *image.folder;
    // Path, name and folder never change, so the lock covers only the metadata copy.
    const std::lock_guard held{lock_};
    copy.meta = image.meta;
    copy.meta_loaded = image.meta_loaded;
    return copy;
}

void ImageList::fill_from_cache(std::unordered_map<std::string, suite::ImageMeta>&& cached)
{
    const std::lock_guard held{lock_};
    // The constructor listed all positions as stale, so the list starts over and takes only those
    // without a cached row.
    stale_indices_.clear();
    metadata_loaded_ = 0;
    for (std::size_t idx = 0; idx < images_.size(); ++idx) {
        StoredImage& image = images_[idx];
        const auto entry = cached.find(image.path);
        if (entry == cached.end()) {
            stale_indices_.push_back(static_cast<std::uint32_t>(idx));
            continue;
        }
        image.meta = std::move(entry->second);
        image.meta_loaded = true;
        ++metadata_loaded_;
        // No old index entries are removed first, so the records must not have been indexed yet.
        // `touched` stays false, which lets fill_if_untouched still replace a cached value.
        index_locked(idx, image.meta);
    }
    stale_indices_.shrink_to_fit();
}

bool ImageList::fill(std::size_t idx, suite::ImageMeta meta)
{
    if (idx >= images_.size()) {
        return false;
    }
    const std::lock_guard held{lock_};
    StoredImage& image = images_[idx];
    // The old keywords and rating are the only way to find the record's index entries, so this
    // must run before they are overwritten.
    unindex_locked(idx, image.meta);
    image.meta = std::move(meta);
    image.meta_loaded = true;
    image.touched = true;
    index_locked(idx, image.meta);
    return true;
}

bool ImageList::fill_if_untouched(std::size_t idx, suite::ImageMeta meta)
{
    if (idx >= images_.size()) {
        return false;
    }
    const std::lock_guard held{lock_};
    StoredImage& image = images_[idx];
    // Test and fill happen under one lock, so no other fill or rating change can slip in between.
    // A successful fill sets the mark, and a second call returns false.
    if (image.touched) {
        return false;
    }
    unindex_locked(idx, image.meta);
    image.meta = std::move(meta);
    image.meta_loaded = true;
    image.touched = true;
    index_locked(idx, image.meta);
    return true;
}

std::optional<suite::ImageMeta> ImageList::set_rating(std::size_t idx, int rating)
{
    if (idx >= images_.size()) {
        return std::nullopt;
    }
    const std::lock_guard held{lock_};
    StoredImage& image = images_[idx];
    const auto position = static_cast<std::uint32_t>(idx);
    // Only the rating index moves; the keywords are unchanged and `meta_loaded` stays as it was.
    erase_sorted(rating_index_, image.meta.rating, position);
    image.meta.rating = rating;
    image.touched = true;
    insert_sorted(rating_index_[rating], position);
    return image.meta;
}

void ImageList::_build_indexes_for(std::size_t idx)
{
    if (idx >= images_.size()) {
        return;
    }
    const std::lock_guard held{lock_};
    // Repeating the call adds no duplicates, but entries under earlier keywords or an earlier
    // rating are not removed.
    index_locked(idx, images_[idx].meta);
}

void ImageList::index_locked(std::size_t idx, const suite::ImageMeta& meta)
{
    const auto position = static_cast<std::uint32_t>(idx);
    for (const auto& key : keys_of(meta.keywords)) {
        insert_sorted(keyword_index_[key], position);
    }
    insert_sorted(rating_index_[meta.rating], position);
}

// `meta` must hold the values the record was indexed under; others would leave its old positions
// behind.
void ImageList::unindex_locked(std::size_t idx, const suite::ImageMeta& meta)
{
    const auto position = static_cast<std::uint32_t>(idx);
    for (const auto& key : keys_of(meta.keywords)) {
        erase_sorted(keyword_index_, key, position);
    }
    erase_sorted(rating_index_, meta.rating, position);
}

std::vector<std::string> ImageList::keyword_keys() const
{
    std::vector<std::string> keys;
    const std::lock_guard held{lock_};
    keys.reserve(keyword_index_.size());
    for (const auto& [key, positions] : keyword_index_) {
        // The map orders keys by their bytes, which for UTF-8 is code-point order.
        keys.push_back(key);
    }
    return keys;
}

std::vector<std::uint32_t> ImageList::rated(int rating) const
{
    const std::lock_guard held{lock_};
    // Using find instead of [] keeps a mere question from adding an empty rating. The result is a
    // copy, usable after the lock is released.
    const auto it = rating_index_.find(rating);
    return it == rating_index_.end() ? std::vector<std::uint32_t>{} : it->second;
}

std::vector<std::uint32_t> ImageList::with_keyword_key(const std::string& key) const
{
    const std::lock_guard held{lock_};
    // The key is compared as given, so the caller must pass it in lower case already: "Cat" finds
    // nothing stored under "cat".
    const auto it = keyword_index_.find(key);
    return it == keyword_index_.end() ? std::vector<std::uint32_t>{} : it->second;
}

} // namespace vistaro
