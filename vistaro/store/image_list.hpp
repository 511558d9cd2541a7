#pragma once

#include "suite/cache/image_meta.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vistaro {

// A copy of one photo's record, handed out whole.
struct ImageRecord {
    std::string path;        // the photo's path key; its identity
    std::string name;        // the file name, extension included
    std::string folder;      // the path of the folder that holds it
    suite::ImageMeta meta;   // the sixteen metadata fields (defaults until filled)
    bool meta_loaded = false; // filled from the cache or by a batch read
};

// The records of one folder scan, in listing order (a position is an image index), with the
// path map, the positions the scan found uncached, and the keyword and rating indexes. The
// list itself never grows or shrinks: a new scan makes a new list, and whoever still holds this
// one reads and changes only its records. Record fields and indexes are guarded by one mutex,
// held only for short steps (never during an ExifTool run); paths and folders never change.
class ImageList {
public:
    // Makes the records of `paths` (path keys) with every field at its value at scan.
    explicit ImageList(std::vector<std::string> paths);
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // Returns the number of records (`_total`).
    [[nodiscard]] std::size_t size() const noexcept { return images_.size(); }

    // Returns the path key of the record at `idx` (which must be below size()).
    [[nodiscard]] const std::string& path(std::size_t idx) const noexcept { return images_[idx].path; }

    // Returns the position of a path key, or nothing when this list has no such record.
    [[nodiscard]] std::optional<std::size_t> index_of(std::string_view path) const;

    // Returns a copy of the record at `idx`, or nothing for a position at or beyond size().
    [[nodiscard]] std::optional<ImageRecord> record(std::size_t idx) const;

    // Fills the records of `cached` (path key -> cached fields, consumed) and records the
    // positions left without a row, ascending; used once, by the scan that made the list.
    void fill_from_cache(std::unordered_map<std::string, suite::ImageMeta>&& cached);

    // Returns the positions the scan found uncached, ascending (`_stale_indices`).
    [[nodiscard]] const std::vector<std::uint32_t>& stale_indices() const noexcept { return stale_indices_; }

    // Returns how many records the scan filled from the cache (`_metadata_loaded`).
    [[nodiscard]] std::size_t metadata_loaded() const noexcept { return metadata_loaded_; }

    // Replaces the metadata of the record at `idx`, marks it loaded and moves it in the indexes
    // from its old keywords and rating to the new ones. Returns false for a position at or
    // beyond size().
    bool fill(std::size_t idx, suite::ImageMeta meta);

    // Fills the record at `idx` like fill, but only while no fill or rating change has touched it
    // since the list was made, so cached values never overwrite what a read or write put there.
    // Returns whether it was filled.
    bool fill_if_untouched(std::size_t idx, suite::ImageMeta meta);

    // Sets the rating of the record at `idx` and moves it in the rating index; returns the
    // record's metadata after the change, or nothing for a position at or beyond size().
    std::optional<suite::ImageMeta> set_rating(std::size_t idx, int rating);

    // Adds the record at `idx` to both indexes under its current keywords and rating
    // (`_build_indexes_for`); nothing for a position at or beyond size().
    void _build_indexes_for(std::size_t idx);

    // Returns the indexed keyword keys (Unicode lower case), in code-point order.
    [[nodiscard]] std::vector<std::string> keyword_keys() const;

    // Returns the positions indexed under a rating, ascending.
    [[nodiscard]] std::vector<std::uint32_t> rated(int rating) const;

    // Returns the positions indexed under a keyword key, ascending.
    [[nodiscard]] std::vector<std::uint32_t> with_keyword_key(const std::string& key) const;

    // Runs `read(list)` with the records and indexes held still (the list's mutex held): a
    // consistent view for filters, sorts and value lists. `read` must not call back into the
    // list's locking methods.
    template <typename Read>
    decltype(auto) read_consistent(Read&& read) const
    {
        const std::lock_guard held{lock_};
        return read(View{*this});
    }

    // What read_consistent hands its reader: the records and indexes, read-only.
    class View {
    public:
        explicit View(const ImageList& list) noexcept : list_{list} {}
        // Returns the number of records.
        [[nodiscard]] std::size_t size() const noexcept { return list_.images_.size(); }
        // Returns the metadata of the record at `idx` (below size()).
        [[nodiscard]] const suite::ImageMeta& meta(std::size_t idx) const noexcept { return list_.images_[idx].meta; }
        // Returns the path key of the record at `idx`.
        [[nodiscard]] const std::string& path(std::size_t idx) const noexcept { return list_.images_[idx].path; }
        // Returns the folder of the record at `idx`.
        [[nodiscard]] const std::string& folder(std::size_t idx) const noexcept { return *list_.images_[idx].folder; }
        // Returns the file name of the record at `idx`.
        [[nodiscard]] std::string_view name(std::size_t idx) const noexcept;
        // Returns the keyword index: key -> positions, ascending.
        [[nodiscard]] const std::map<std::string, std::vector<std::uint32_t>>& keyword_index() const noexcept
        {
            return list_.keyword_index_;
        }
        // Returns the rating index: rating -> positions, ascending.
        [[nodiscard]] const std::map<int, std::vector<std::uint32_t>>& rating_index() const noexcept
        {
            return list_.rating_index_;
        }

    private:
        const ImageList& list_;
    };

private:
    // One record in the list.
    struct StoredImage {
        std::string path;                          // path key; never changes
        std::shared_ptr<const std::string> folder; // shared by the records of one folder; never changes
        suite::ImageMeta meta;                     // guarded by lock_
        bool meta_loaded = false;                  // guarded by lock_
        bool touched = false;                      // filled or rated since the list was made; guarded by lock_
    };

    // Adds or removes `idx` under the keys of `meta`; the caller holds lock_.
    void index_locked(std::size_t idx, const suite::ImageMeta& meta);
    void unindex_locked(std::size_t idx, const suite::ImageMeta& meta);

    std::vector<StoredImage> images_;
    std::unordered_map<std::string_view, std::uint32_t> path_to_idx_; // views into images_' paths
    std::vector<std::uint32_t> stale_indices_;
    std::size_t metadata_loaded_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, std::vector<std::uint32_t>> keyword_index_; // guarded by lock_
    std::map<int, std::vector<std::uint32_t>> rating_index_;          // guarded by lock_
};

} // namespace vistaro
