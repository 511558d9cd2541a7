/*
 * Keeps the browser's list of photos and moves their records between the photo files, the metadata
 * cache and memory. The reads that run ExifTool meet in read_paths, which splits the paths by
 * kind, has read_group run ExifTool and fill the list, and then stores the filled records in the
 * cache. Writing a rating ends in such a read too, so record and row follow the file rather than
 * the request. A new listing is built apart and swapped in whole under list_lock_, so work that
 * still holds the old list goes on undisturbed. A listing begun by list_ahead is used up by the
 * next list_folder call, whether or not it fits.
 */
#include "vistaro/store/image_store.hpp"

#include "suite/exiftool/read_only_target.hpp"

#include "suite/cache/file_stamp.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"
#include "suite/exiftool/write_report.hpp"
#include "vistaro/store/exiftool_entry.hpp"
#include "vistaro/store/image_files.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace vistaro {

namespace {

// One photo of a batch read: its position and the file stamp read before the run.
struct Asked {
    std::size_t idx = 0;
    std::optional<suite::FileStamp> stamp;
};

// What one ExifTool run of a batch read gave back.
struct Answered {
    // Stays true when the answer names none of the photos asked for; which records were filled
    // shows only in `items`.
    bool ran = false;                   // the run returned an answer that is JSON
    // `items`, `stamps` and `iptc` run in parallel: entry i of each belongs to the same photo, so
    // they must grow together.
    std::vector<suite::MetaItem> items; // filled records, path key first
    std::vector<std::optional<suite::FileStamp>> stamps; // their file stamps, read before the run
    std::vector<suite::IptcBefore> iptc; // whether each photo filled holds IPTC records
    std::string failure;                // why the run gave no answer ("" when it did)
};

// The IPTC members of a batch read's answer as named without a group.
constexpr std::array<std::string_view, 6> IPTC_ENTRY_KEYS{
    "Country-PrimaryLocationName", "Province-State", "City", "Sub-location", "Caption-Abstract", "Keywords"};

// Returns the answer object of one photo with its unmarked IPTC read as the suite reads it
// (suite::read_unmarked_iptc_as_written).
nlohmann::json unmarked_iptc_read(const nlohmann::json& entry)
{
    // Works on a copy because read_group still needs the entry as ExifTool gave it, for the
    // corrupt check and for iptc_before.
    nlohmann::json read = entry;
    suite::read_unmarked_iptc_as_written(read, IPTC_ENTRY_KEYS);
    return read;
}

} // namespace

// Starts with an empty list instead of a null pointer, so callers of current() can use the result
// without a check.
ImageStore::ImageStore(StartupValues& values, suite::MetadataCache* meta_cache)
    : values_{values}, meta_cache_{meta_cache}, list_{std::make_shared<ImageList>(std::vector<std::string>{})}
{
}

std::shared_ptr<ImageList> ImageStore::current() const
{
    // The lock covers only the copy of the pointer. The copy keeps that list alive after a later
    // scan has replaced it.
    const std::lock_guard held{list_lock_};
    return list_;
}

// Everything that can fail by listing or by reading the cache happens before the swap, so an
// exception leaves the current list in place.
std::size_t ImageStore::scan(const std::filesystem::path& folder, bool subfolders)
{
    std::vector<std::string> paths = scan_images(folder, subfolders);
    CachedRecords cached;
    if (meta_cache_ != nullptr && !paths.empty()) {
        cached = get_fresh_batch(*meta_cache_, paths);
    }
    // The paths are moved into the list here, so the cache has to be asked before this line.
    auto list = std::make_shared<ImageList>(std::move(paths));
    if (!cached.empty()) {
        list->fill_from_cache(std::move(cached));
    }
    // Counted before the swap, because `list` is empty once it has been moved into list_.
    const std::size_t total = list->size();
    {
        const std::lock_guard held{list_lock_};
        list_ = std::move(list);
    }
    return total;
}

std::size_t ImageStore::list_folder(const std::filesystem::path& folder, bool subfolders)
{
    // A null result covers nothing begun, another folder or a failed listing; each of them is met
    // by listing here, on the calling thread.
    std::shared_ptr<ImageList> list = take_listed_ahead(folder, subfolders);
    if (!list) {
        list = std::make_shared<ImageList>(scan_images(folder, subfolders));
    }
    const std::size_t total = list->size();
    {
        const std::lock_guard held{list_lock_};
        list_ = std::move(list);
    }
    return total;
}

void ImageStore::list_ahead(const std::filesystem::path& folder, bool subfolders)
{
    const std::lock_guard held{ahead_lock_};
    try {
        // The lambda copies `folder` and the flag because the thread outlives this call. Assigning
        // over a listing still held in ahead_ would block until that listing's thread ended, since
        // the last future of a std::async task waits for it; hence the rule of one call.
        ahead_ = ListedAhead{folder.string(), subfolders, std::async(std::launch::async, [folder, subfolders] {
                                 return std::make_shared<ImageList>(scan_images(folder, subfolders));
                             })};
    } catch (const std::system_error&) {
        // No thread to spare: the opening lists the folder itself.
    }
}

std::shared_ptr<ImageList> ImageStore::take_listed_ahead(const std::filesystem::path& folder, bool subfolders)
{
    const std::lock_guard held{ahead_lock_};
    if (!ahead_) {
        return nullptr;
    }
    // Taken out and cleared before it is compared, so the first request uses it up even when it
    // asks for something else, and a later call can't receive an outdated listing.
    ListedAhead ahead = std::move(*ahead_);
    ahead_.reset();
    // Folders are compared as text, so "/a/b" and "/a/b/" count as different and the folder is
    // simply listed again.
    if (ahead.folder != folder.string() || ahead.subfolders != subfolders) {
        // Destroying the future here would wait for its thread and hold up the opening of the
        // folder that is wanted. Parked in a member, it is waited for when the store ends.
        unused_ahead_ = std::move(ahead.list);
        return nullptr;
    }
    try {
        // Waits for the thread if it is still listing, and rethrows what the listing threw.
        return ahead.list.get();
    } catch (...) {
        // Listed again by the caller, which then meets the failure itself (or a folder that
        // can be listed by now).
        return nullptr;
    }
}

CachedTake ImageStore::take_cached(ImageList& list, std::size_t first, std::size_t count)
{
    CachedTake taken;
    // Caps `count` by what is left instead of adding first, so a huge count can't overflow. With
    // 10 photos, first 8 and count 5 give min(5, 2) = 2 and end 10; first 12 gives end 12, an
    // empty run.
    const std::size_t end = first < list.size() ? first + std::min(count, list.size() - first) : first;
    if (first >= end) {
        return taken;
    }
    if (meta_cache_ == nullptr) {
        for (std::size_t idx = first; idx < end; ++idx) {
            taken.unread.push_back(static_cast<std::uint32_t>(idx));
        }
        return taken;
    }
    std::vector<std::string> paths;
    paths.reserve(end - first);
    for (std::size_t idx = first; idx < end; ++idx) {
        paths.push_back(list.path(idx));
    }
    std::vector<std::string> moved_past;
    // One call covers the whole run: it returns the rows that are still current and names in
    // `moved_past` the paths whose photo has changed since its row was stored.
    CachedRecords fresh = get_fresh_batch(*meta_cache_, paths, &moved_past);
    const std::set<std::string> changed{moved_past.begin(), moved_past.end()};
    // For positions 4, 5 and 6, where 4 has a current row, 5 a row its photo moved past and 6
    // none, the result is filled {4}, unread {5, 6} and changed {5}.
    for (std::size_t idx = first; idx < end; ++idx) {
        const auto position = static_cast<std::uint32_t>(idx);
        const std::string& path = paths[idx - first];
        const auto row = fresh.find(path);
        // The list may refuse even a current row, when a read or write has touched the record
        // meanwhile. Such a position falls through to `unread`, so newer data is not overwritten
        // by the cache.
        if (row != fresh.end() && list.fill_if_untouched(idx, std::move(row->second))) {
            taken.filled.push_back(position);
            continue;
        }
        taken.unread.push_back(position);
        if (changed.contains(path)) {
            taken.changed.push_back(position);
        }
    }
    return taken;
}

namespace {

// Runs the read `args` beside other reads: one request to a process `through` lends, or a run of
// its own when none is given or lent. Throws as ExiftoolAccess::_et_read does, and
// suite::ExiftoolTimeout when the process did not answer in time.
suite::ExiftoolRun read_beside_others(StartupValues& values, suite::ExiftoolArgs& args,
                                      std::chrono::milliseconds timeout, suite::ExiftoolProcesses* through)
{
    // Held as a local until the function returns, so the process stays borrowed for the whole
    // request and its reply.
    const suite::ExiftoolProcesses::Lease process =
        through != nullptr ? through->borrow() : suite::ExiftoolProcesses::Lease{};
    if (!process) {
        return values.exiftool()._et_read(args, timeout);
    }
    // The process's own head holds "-charset utf8"; a run of its own also names file names UTF-8.
    args.option("-charset").option("filename=utf8");
    suite::BatchReply reply = (*process).execute_reply(args, timeout);
    // The process reports a timeout as a special reply text. It becomes an exception here so that
    // read_group handles it like any other failed run.
    if (reply.out == suite::EXIFTOOL_TIMEOUT_REPLY) {
        throw suite::ExiftoolTimeout{timeout};
    }
    // The 0 is set here and does not come from the process; read_group judges the run by its `out`
    // and `err` texts alone.
    return suite::ExiftoolRun{0, std::move(reply.out), std::move(reply.err)};
}

// Runs one batch-read ExifTool call over `paths` (already checked, all of one kind) and fills
// the records of `list` that the answer names. Flags unreadable photos.
Answered read_group(StartupValues& values, ImageList& list, const std::vector<std::string>& paths, bool heif,
                    std::size_t batch_size, ReadTurn turn, suite::ExiftoolProcesses* through)
{
    Answered answered;
    // No paths means no run: `ran` stays false and `failure` empty, so a kind that is absent from
    // the slice neither counts as an answer nor supplies a reason.
    if (paths.empty()) {
        return answered;
    }
    std::unordered_map<std::string, Asked> asked;
    for (const auto& path : paths) {
        // The stamp must be read before ExifTool starts. If the photo changes during the run, the
        // row is then stored with the older stamp and is not taken for current later.
        asked.emplace(path, Asked{list.index_of(path).value_or(0), suite::file_stamp(path)});
    }
    suite::ExiftoolArgs args;
    for (auto& argument : batch_read_arguments(heif)) {
        args.option(std::move(argument));
    }
    if (!heif) {
        args.option("-IPTC:CodedCharacterSet");  // unmarked IPTC is read by the suite's one rule
        args.option(std::string{suite::IPTC_PRESENCE_OPTION}); // a write keeps the IPTC digest by it
    }
    for (const auto& path : paths) {
        args.file(path);
    }
    nlohmann::json answer;
    try {
        const auto timeout = batch_read_timeout(batch_size);
        // `through` matters only for reads beside others; an exclusive read ignores it.
        const auto run = turn == ReadTurn::exclusive ? values.exiftool()._et_run(args, timeout)
                                                     : read_beside_others(values, args, timeout, through);
        // An answer of nothing but white space is caught before parsing, so that the reason can be
        // ExifTool's own error line instead of a JSON error.
        if (run.out.find_first_not_of(" \t\r\n") == std::string::npos) {
            answered.failure = suite::first_error_line(run.err);
            if (answered.failure.empty()) {
                answered.failure = "ExifTool gave no answer";
            }
            return answered;
        }
        answer = suite::parse_exiftool_json(run.out);
    } catch (const std::exception& error) {
        values._vlog(std::string{"read_metadata_batch: "} + error.what());
        answered.failure = error.what();
        return answered;
    }
    if (!answer.is_array()) {
        answered.failure = "ExifTool's answer could not be read";
        return answered;
    }
    answered.ran = true;
    std::set<std::string> done;
    for (const auto& entry : answer) {
        const auto source = suite::member_text(entry, "SourceFile");
        if (!source) {
            continue;
        }
        // Answers are matched by their path text and not by their place, because ExifTool may
        // leave photos out.
        const auto it = asked.find(*source);
        if (it == asked.end() || !done.insert(*source).second) {
            continue;  // names no photo of the slice, or one already filled
        }
        // Only ordinary photos get the unmarked IPTC treatment; the options it relies on were not
        // requested for HEIF.
        suite::ImageMeta meta = meta_from_entry(heif ? entry : unmarked_iptc_read(entry), heif);
        if (entry_is_corrupt(entry, meta)) {
            values._flag_corrupt(*source);
        }
        // `meta` goes to the list before it is moved into `items`. Only records the list accepted
        // are noted, so the cache later receives exactly those.
        if (list.fill(it->second.idx, meta)) {
            answered.items.emplace_back(*source, std::move(meta));
            answered.stamps.push_back(it->second.stamp);
            answered.iptc.push_back(heif ? suite::IptcBefore::absent : suite::iptc_before(entry));
        }
    }
    return answered;
}

} // namespace

std::size_t ImageStore::read_metadata_batch(std::size_t start, std::size_t batch_size)
{
    // Holds the list for the whole read, so a scan that replaces it meanwhile can't destroy it
    // under the run.
    const std::shared_ptr<ImageList> list = current();
    return read_metadata_batch(*list, start, batch_size);
}

std::size_t ImageStore::read_metadata_batch(ImageList& list, std::size_t start, std::size_t batch_size, ReadTurn turn,
                                            suite::ExiftoolProcesses* through)
{
    // With 120 photos, start 100 and batch size 50, end is 120 and the call returns 20.
    const std::size_t end = std::min(start + batch_size, list.size());
    if (batch_size == 0 || start >= end) {
        return 0;
    }
    std::vector<std::string> slice;
    slice.reserve(end - start);
    for (std::size_t idx = start; idx < end; ++idx) {
        slice.push_back(list.path(idx));
    }
    // The count is that of positions asked, not of records filled, so a caller stepping through
    // the list also moves past photos that gave no answer.
    return read_paths(list, slice, batch_size, turn, nullptr, nullptr, through) ? end - start : 0;
}

bool ImageStore::read_metadata_at(ImageList& list, const std::vector<std::size_t>& indices,
                                  std::vector<std::size_t>* answered)
{
    std::vector<std::string> paths;
    std::vector<std::size_t> asked;
    std::set<std::size_t> seen;
    for (const std::size_t idx : indices) {
        if (idx < list.size() && seen.insert(idx).second) {
            paths.push_back(list.path(idx));
            asked.push_back(idx);
        }
    }
    std::map<std::string, suite::IptcBefore> filled;
    // With no valid index left, ExifTool is not started and the result is false. Otherwise the
    // time limit is worked out from the number of photos actually asked for.
    if (paths.empty() || !read_paths(list, paths, paths.size(), ReadTurn::exclusive, &filled)) {
        return false;
    }
    if (answered != nullptr) {
        // Walks `asked` instead of `filled`, because the map is sorted by path and would lose the
        // order of `indices`.
        for (const std::size_t idx : asked) {
            if (filled.contains(list.path(idx))) {
                answered->push_back(idx);
            }
        }
    }
    return true;
}

std::vector<std::optional<PhotoNow>> ImageStore::read_before_write(ImageList& list,
                                                                   const std::vector<std::size_t>& indices,
                                                                   std::string* why)
{
    std::vector<std::string> paths;
    std::set<std::size_t> seen;
    for (const std::size_t idx : indices) {
        if (idx < list.size() && seen.insert(idx).second) {
            paths.push_back(list.path(idx));
        }
    }
    std::map<std::string, suite::IptcBefore> filled;
    std::string failure;
    if (!paths.empty()) {
        (void)read_paths(list, paths, paths.size(), ReadTurn::exclusive, &filled, &failure);
    }
    // Sized by `indices`, repeats included. For {3, 3, 99} in a list of 10, photo 3 is read once,
    // entries 0 and 1 both receive it and entry 2 stays empty.
    std::vector<std::optional<PhotoNow>> now(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] >= list.size()) {
            continue;
        }
        const auto iptc = filled.find(list.path(indices[i]));
        const auto record = list.record(indices[i]);
        // Having a record is not enough: it may date from an earlier read. Only a path in `filled`
        // was answered by this run, so edits are not applied to outdated data.
        if (iptc != filled.end() && record) {
            now[i] = PhotoNow{record->meta, iptc->second};
        }
    }
    // Set only when no photo at all was answered; after a partial answer `why` is left alone and
    // the empty entries tell which photos are missing. `failure` is still empty when the run
    // answered but filled nothing.
    if (why != nullptr && filled.empty()) {
        *why = failure.empty() ? std::string{"ExifTool gave no answer"} : failure;
    }
    return now;
}

std::vector<std::size_t> ImageStore::read_after_write(ImageList& list, const std::vector<std::size_t>& indices)
{
    std::vector<std::size_t> answered;
    (void)read_metadata_at(list, indices, &answered);
    // A read without any answer leaves this set empty, so every valid index then counts as unread
    // and loses its cache row.
    const std::set<std::size_t> read(answered.begin(), answered.end());
    std::set<std::size_t> seen;
    std::vector<std::string> unread;
    for (const std::size_t idx : indices) {
        if (idx < list.size() && !read.contains(idx) && seen.insert(idx).second) {
            unread.push_back(list.path(idx));
        }
    }
    if (meta_cache_ != nullptr && !unread.empty()) {
        try {
            meta_cache_->delete_meta(unread);
        } catch (const std::exception& error) {
            // The write replaced the file, so the row no longer matches its stamp anyway.
            values_._vlog(std::string{"read_after_write: cache row not removed: "} + error.what());
        }
    }
    return answered;
}

bool ImageStore::read_paths(ImageList& list, const std::vector<std::string>& slice, std::size_t batch_size, ReadTurn turn,
                            std::map<std::string, suite::IptcBefore>* filled, std::string* why,
                            suite::ExiftoolProcesses* through)
{
    const suite::PhotoPaths checked =
        suite::prepare_photo_paths(slice, [this](suite::ExiftoolLogLevel, const std::string& line) {
            values_._vlog("read_metadata_batch: " + line);
        });
    std::vector<std::string> ordinary;
    std::vector<std::string> heif;
    for (const auto& path : checked.usable) {
        // Path keys are already absolute and normal, so ExifTool names them as the list does.
        (is_heif_path(path.given) ? heif : ordinary).push_back(path.given);
    }
    // The kinds need separate runs because their ExifTool arguments differ. Both time limits are
    // based on the full batch size, not on each kind's share.
    Answered first = read_group(values_, list, ordinary, false, batch_size, turn, through);
    Answered second = read_group(values_, list, heif, true, batch_size, turn, through);
    // One answering run is enough for success. Photos of a kind whose run failed are then just
    // missing from `filled`, and `why` stays untouched.
    if (!first.ran && !second.ran) {
        if (why != nullptr) {
            *why = !first.failure.empty() ? first.failure : second.failure;
        }
        return false;
    }
    // The three lists are joined in the same order, ordinary photos first, which keeps entry i of
    // each about the same photo.
    first.items.insert(first.items.end(), std::make_move_iterator(second.items.begin()),
                       std::make_move_iterator(second.items.end()));
    first.stamps.insert(first.stamps.end(), second.stamps.begin(), second.stamps.end());
    first.iptc.insert(first.iptc.end(), second.iptc.begin(), second.iptc.end());
    if (filled != nullptr) {
        for (std::size_t i = 0; i < first.items.size(); ++i) {
            filled->emplace(first.items[i].first, first.iptc[i]);
        }
    }
    if (meta_cache_ != nullptr) {
        // The list's records are already filled by now, so a cache failure is only reported and
        // the read still counts as successful.
        try {
            meta_cache_->store_batch_at(first.items, first.stamps);
        } catch (...) {
            values_._cache_not_written("read_metadata_batch");
        }
    }
    return true;
}

bool ImageStore::write_rating(std::size_t idx, int rating, std::string* why)
{
    // Gives each refusal the same end: a log line, the reason for the caller if wanted, and false.
    // The reason is logged before it is moved away.
    const auto refuse = [&](std::string reason) {
        values_._vlog("write_rating: not written: " + reason);
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return false;
    };
    // One list is used throughout, so `idx` means the same photo for the write and for the read
    // after it, even if a scan swaps the current list in between.
    const std::shared_ptr<ImageList> list = current();
    if (idx >= list->size()) {
        return refuse("no photo at position " + std::to_string(idx));
    }
    const std::string& path = list->path(idx);
    if (suite::check_photo_path(path) != suite::PathVerdict::ok) {
        return refuse("path cannot be given to ExifTool: " + suite::printable_path(path));
    }
    try {
        suite::ExiftoolArgs args;
        args.option("-overwrite_original").assign("XMP-xmp:Rating", std::to_string(rating)).file(path);
        const auto run = values_.exiftool()._et_run(args);
        // The run's report is judged for exactly one photo; a run that merely ended without an
        // exception is not yet taken as a write.
        const suite::WriteOutcome outcome = suite::judge_write(run, 1, false);
        if (!outcome.all_written) {
            return refuse(suite::explain_refused_write(
                path, suite::failure_reason(outcome, "ExifTool did not write the photo: " + suite::printable_path(path))));
        }
    } catch (const std::exception& error) {
        return refuse(suite::explain_refused_write(path, error.what()));
    }
    // The record may be older than the photo (another program may have written it since it was
    // read): record and row take what the photo holds now.
    if (read_after_write(*list, {idx}).empty()) {
        (void)list->set_rating(idx, rating);
    }
    // True even when the read after the write gave no answer, because the write itself was already
    // confirmed.
    return true;
}

std::vector<std::string> ImageStore::get_all_keywords() const
{
    return current()->keyword_keys();
}

std::vector<std::string> ImageStore::get_all_locations() const
{
    std::set<std::string> locations;
    // Collects from one consistent view of the records. The result gathers in `locations`, and the
    // 0 returned by the lambda is not used.
    current()->read_consistent([&locations](const ImageList::View& view) {
        for (std::size_t idx = 0; idx < view.size(); ++idx) {
            const auto& meta = view.meta(idx);
            // City "Rome" with country "Italy" gives "Rome, Italy", a record with only the country
            // gives "Italy", and one with neither adds nothing.
            if (!meta.city.empty() && !meta.country.empty()) {
                locations.insert(meta.city + ", " + meta.country);
            } else if (!meta.city.empty() || !meta.country.empty()) {
                locations.insert(meta.city.empty() ? meta.country : meta.city);
            }
        }
        return 0;
    });
    return {locations.begin(), locations.end()};
}

} // namespace vistaro
