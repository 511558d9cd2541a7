#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/exiftool/exiftool_processes.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "vistaro/store/image_list.hpp"
#include "vistaro/store/startup_values.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vistaro {

// A labelled list of image indices, one group of a grouped view.
struct ViewGroup {
    std::string label;                  // the group's label ("" for the one group of no grouping)
    std::vector<std::size_t> indices;   // image indices, in the order they were given

    friend bool operator==(const ViewGroup&, const ViewGroup&) = default;
};

// What a read just before a write found in one photo: the edits of a save are applied to it.
struct PhotoNow {
    suite::ImageMeta meta;                               // what the photo holds now
    suite::IptcBefore iptc = suite::IptcBefore::present; // whether it holds IPTC records
};

// How a batch read runs ExifTool: `exclusive` takes the photo browser's one ExifTool turn
// (`_et_lock`); `beside_others` runs read-only beside other reads and writes.
enum class ReadTurn { exclusive, beside_others };

// What take_cached found for a run of positions of a list, each list ascending.
struct CachedTake {
    std::vector<std::uint32_t> filled;  // filled from a row still current against its photo
    std::vector<std::uint32_t> unread;  // left for a read from the photo: no row, a row it moved past, or touched by a read or write
    std::vector<std::uint32_t> changed; // of `unread`, those whose row was found but its photo had changed since
};

// The photo browser's model of the open folder: the list of the last scan (records by image
// index, path map, stale positions, indexes) and the operations on it. Each scan makes a new
// list that replaces the old one whole; a caller that took a list (current()) keeps reading and
// changing that list's records, so work overtaken by a newer scan never touches the new
// records. Safe from any thread.
class ImageStore {
public:
    // Makes an empty store; `values` gives ExifTool, the corrupt-image registry and the debug
    // log; `meta_cache` (may be null: no cache reads or writes) is the shared metadata cache.
    // Both must outlive the store.
    ImageStore(StartupValues& values, suite::MetadataCache* meta_cache);
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Lists the photos of `folder` (with `subfolders`: its whole tree), makes a new list whose
    // records hold what the cache has for them while fresh (one query per 900 paths, no photo
    // opened, each file's stamp read: a row its photo has moved past is not taken), indexes
    // those, and makes it current. Returns the number of photos. Throws
    // std::filesystem::filesystem_error when the folder cannot be listed and SQLite::Exception
    // when the cache cannot be read; the current list then stays.
    std::size_t scan(const std::filesystem::path& folder, bool subfolders);

    // Lists the photos of `folder` like scan and makes a new current list of them, asking the
    // cache nothing: every record is left unfilled (all stale), for take_cached to fill piece by
    // piece behind the first screen. Returns the number of photos. Throws
    // std::filesystem::filesystem_error when the folder cannot be listed; the current list then stays.
    std::size_t list_folder(const std::filesystem::path& folder, bool subfolders);

    // Starts listing `folder` (with `subfolders`) like list_folder on a thread of its own, so that
    // the first list_folder call, when it asks for the same folder with the same flag, takes that
    // list instead of listing again; a first call for anything else lists on its own. Called
    // once, before the first list_folder call; the store's end waits for the thread.
    void list_ahead(const std::filesystem::path& folder, bool subfolders);

    // Fills the records at positions [first, first + count) of `list` (cut at its size) whose
    // cache row is still current against its photo's stamp read now (one query, no photo
    // opened), leaving a record that a read or write has filled or rated as it is (it is listed
    // unread, so it is read from its photo). Without a cache every position is unread. Throws SQLite::Exception when the
    // cache cannot be read.
    CachedTake take_cached(ImageList& list, std::size_t first, std::size_t count);

    // Returns the current list (an empty one before the first scan).
    [[nodiscard]] std::shared_ptr<ImageList> current() const;

    // Returns the number of records of the current list (`_total`).
    [[nodiscard]] std::size_t _total() const { return current()->size(); }

    // Returns a copy of the current list's record at `idx`, or nothing when absent.
    [[nodiscard]] std::optional<ImageRecord> record(std::size_t idx) const { return current()->record(idx); }

    // Reads the positions [start, min(start + batch_size, _total)) of the current list from the
    // photos with one ExifTool run (HEIC/HEIF in a second run), matching answers by SourceFile
    // only; fills and indexes the records answered, flags unreadable photos as corrupt (once
    // each), and stores exactly the filled records in the cache with the file stamps read before
    // the run. Paths ExifTool cannot be given stay unread, with a debug-log line. Returns the
    // number of positions of the slice, or 0 when the slice is empty or no run gave an answer.
    std::size_t read_metadata_batch(std::size_t start, std::size_t batch_size = 50);

    // Reads like read_metadata_batch, but the positions of `list` (a list of this store, current
    // or not): work that a newer scan overtook fills and indexes only its own list's records.
    // `turn` says whether the run waits for `_et_lock` or runs beside other reads. With
    // `through`, a read beside others is one request to a persistent process borrowed from it
    // (the same arguments and answer as a run of its own), or a run of its own when it lends none.
    std::size_t read_metadata_batch(ImageList& list, std::size_t start, std::size_t batch_size,
                                    ReadTurn turn = ReadTurn::exclusive, suite::ExiftoolProcesses* through = nullptr);

    // Reads the records at `indices` of `list` from the photos like read_metadata_batch (each
    // position once; positions at or beyond its size left out): for work that must see what the
    // files hold now. Returns whether a run gave an answer; `answered` (when given) receives the
    // positions whose records the answer filled, in the order of `indices`, each once.
    bool read_metadata_at(ImageList& list, const std::vector<std::size_t>& indices,
                          std::vector<std::size_t>* answered = nullptr);

    // Reads the records at `indices` of `list` from the photos like read_metadata_at, for writes
    // that apply edits to what each photo holds now. Returns one entry per index, in order: what
    // the photo holds, or nothing when the read gave no answer for it (a position beyond the
    // list included). `why` (when given) receives the reason when no photo was answered: the
    // run's failure, ExifTool's line, or that it said nothing.
    std::vector<std::optional<PhotoNow>> read_before_write(ImageList& list, const std::vector<std::size_t>& indices,
                                                           std::string* why = nullptr);

    // Reads the records at `indices` of `list` from the photos after a write of them, like
    // read_metadata_at: each record answered, and its cache row (stamped before this read), then
    // holds what the photo holds, another program's change since the record was read included. A
    // photo the read does not answer loses its cache row, so it is read again. Returns the
    // positions answered, in the order of `indices`, each once.
    std::vector<std::size_t> read_after_write(ImageList& list, const std::vector<std::size_t>& indices);

    // Returns the shared metadata cache, or null when the store has none.
    [[nodiscard]] suite::MetadataCache* meta_cache() const noexcept { return meta_cache_; }

    // Writes `rating` as the photo's XMP rating (file time kept); only when ExifTool reports the
    // photo written (or unchanged) do the record, the rating index and the cache row change: they
    // take what the photo holds then (read_after_write; when that read gives no answer, the
    // record takes the rating and the row is gone). Returns whether it was written; false for an
    // absent index. When not written, `why` (when given) receives the reason: ExifTool's line, a
    // read-only folder or file in plain words beside it, or ExifTool missing.
    bool write_rating(std::size_t idx, int rating, std::string* why = nullptr);

    // Returns the indexed keywords (lower case), in code-point order.
    [[nodiscard]] std::vector<std::string> get_all_keywords() const;

    // Returns the distinct "city, country" texts of the records (either alone when the other is
    // empty), in code-point order.
    [[nodiscard]] std::vector<std::string> get_all_locations() const;

    // Returns the ascending indices whose location text contains `location` (ignoring case),
    // rated at least `min_rating` (when above 0), and which for every keyword term carry a
    // keyword containing it (ignoring case).
    [[nodiscard]] std::vector<std::size_t> apply_filters(const std::string& location = {}, int min_rating = 0,
                                                         const std::optional<std::vector<std::string>>& keywords = {}) const;

    // Returns `indices` ordered by "date", "location", "folder", "rating" or "name", stable in
    // both directions; any other key keeps the order. Absent indices are left out.
    [[nodiscard]] std::vector<std::size_t> apply_sort(const std::vector<std::size_t>& indices,
                                                      const std::string& sort_key = "date", bool ascending = true) const;

    // Returns `indices` grouped by "year", "country", "poi", "folder" or "keyword" (any other key:
    // "Unknown"), groups in label order; "none" or "" gives one group labelled "". Absent indices
    // are left out.
    [[nodiscard]] std::vector<ViewGroup> apply_grouping(const std::vector<std::size_t>& indices,
                                                        const std::string& group_key = "none") const;

private:
    // Reads `paths` (path keys of `list`) in one run per kind, fills, indexes and caches the
    // answered records; returns whether a run gave an answer. `filled` (when given) receives the
    // path keys of the records filled with whether each photo holds IPTC; `why` (when given) the
    // reason a run gave no answer; `through` as for read_metadata_batch.
    bool read_paths(ImageList& list, const std::vector<std::string>& paths, std::size_t batch_size, ReadTurn turn,
                    std::map<std::string, suite::IptcBefore>* filled = nullptr, std::string* why = nullptr,
                    suite::ExiftoolProcesses* through = nullptr);

    // A listing begun ahead of the first list_folder call.
    struct ListedAhead {
        std::string folder;                             // the folder as it was given
        bool subfolders = false;                        // whether its whole tree is listed
        std::future<std::shared_ptr<ImageList>> list;   // the list; an exception when it could not be listed
    };

    // Returns the list begun ahead when `folder` and `subfolders` are what it lists and it was
    // made, or null: nothing begun ahead, another folder, a listing that failed, or a call
    // after the first. Waits for the listing when it matches.
    std::shared_ptr<ImageList> take_listed_ahead(const std::filesystem::path& folder, bool subfolders);

    StartupValues& values_;
    suite::MetadataCache* meta_cache_;
    mutable std::mutex list_lock_;      // guards list_ (the pointer, not the list)
    std::shared_ptr<ImageList> list_;
    std::mutex ahead_lock_;             // guards ahead_ and its taking
    std::optional<ListedAhead> ahead_;  // the listing begun ahead, until the first list_folder call
    std::future<std::shared_ptr<ImageList>> unused_ahead_; // a listing the first call did not want: waited for at the end
};

} // namespace vistaro
