#pragma once

#include "vistaro/host/corrupt_image_calls.hpp"
#include "vistaro/host/handoff_file.hpp"
#include "vistaro/host/host_timing.hpp"
#include "vistaro/host/method_table.hpp"
#include "vistaro/host/ortelo_runs.hpp"
#include "vistaro/host/page_window.hpp"
#include "vistaro/host/photo_writes.hpp"
#include "vistaro/host/program_launchers.hpp"
#include "vistaro/host/window_control.hpp"
#include "vistaro/host/worker_registry.hpp"
#include "vistaro/server/server_host.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/startup_values.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
class Event;
}

namespace vistaro {

// The list of the open folder together with the generation its addresses carry.
struct OpenFolder {
    std::shared_ptr<ImageList> list;  // the records of the folder; never null
    std::uint64_t generation = 0;     // its folder generation (0 before the first opening)
};

// Cached records go to the page in pushes of at most this many.
inline constexpr std::size_t LOAD_PUSH_CHUNK = 500;
// Uncached images are pushed in slices of this many stale indices, and read in pieces of at most
// as many, spread over the readers.
inline constexpr std::size_t LOAD_SLICE = 200;
// The background load keeps at most this many pushes waiting in the page's queue, so that the
// page answers its picture fetches and paints between pushes; a page that takes none holds each
// further push back at most HostTiming::push_wait.
inline constexpr std::size_t PUSHES_IN_PAGE = 4;

// The photo browser's one host object. The page reaches it through its method table (the web
// view's bridge exposes the table as `window.host`), the loopback server through ServerHost; it
// reaches the main page only through its PageWindow. It opens folders, loads their metadata in
// the background with a load generation that silences every older load, keeps imagecache.db and
// the thumbnail folder in step afterwards, and reports the background workers to the page. It
// holds no web-view type. Every method is safe from any thread; none runs on, or waits for, the
// GTK thread.
class VistaroAPI final : public ServerHost {
public:
    // Makes the host over the store, the thumbnail values and the server (whose port and base
    // addresses the page gets); `values` gives the data folder and the debug log. `values` and
    // `server` must outlive the object (the server may hold the host, so the host does not hold
    // the server). No window yet, generation 0, no load. Throws std::invalid_argument when the
    // store or the thumbnail values are missing.
    VistaroAPI(StartupValues& values, std::shared_ptr<ImageStore> store, std::shared_ptr<ThumbnailValues> thumbnails,
               const ThumbnailServer& server, HostTiming timing = {});
    VistaroAPI(const VistaroAPI&) = delete;
    VistaroAPI& operator=(const VistaroAPI&) = delete;
    // Silences every background load and maintenance pass and waits for their threads. (The
    // program itself ends with _exit, so this runs in tests only.)
    ~VistaroAPI() override;

    // Sets the folder and subfolder flag of the command line (`_startup_folder`,
    // `_startup_subfolders`).
    void set_startup_args(StartupArgs args);

    // Sets the main window (`window`); null stops every push. Start-up sets it before the page
    // can call; the window is shared with the web-view layer.
    void set_window(std::shared_ptr<PageWindow> window) noexcept;

    // Sets what the host asks of the web-view layer and the viewer (folder dialog, window ends,
    // viewer opening); null until the layer is up: those calls then do nothing.
    void set_window_control(std::shared_ptr<WindowControl> control) noexcept;

    // Returns the page-callable methods; other parts of the host add their rows before the page
    // can call.
    [[nodiscard]] MethodTable& methods() noexcept { return methods_; }

    // Replaces where the suite's programs and the manual are looked for, the limit of an Ortelo
    // run and how programs and files are started (before the page can call).
    void set_child_tools(const ChildToolSettings& settings);

    // Returns the folder the page opens at start: the command line's, else the hand-off file's
    // (taken and deleted), else none.
    [[nodiscard]] StartupArgs get_startup_args() const;

    // Opens `path` (with `subfolders`: its tree) for the page: stops the running load (waiting
    // for its end at most the stop wait), raises the folder generation, lists the folder into the
    // store (its cached records follow in the background load), queues
    // the page's thumbnail-cache reset and starts the background load. Returns {"count", "port",
    // "base"}, base being the server's address of the new generation. Calls are serialised whole.
    // Throws std::runtime_error with a message for the page when the folder cannot be scanned.
    nlohmann::ordered_json open_folder(const std::string& path, bool subfolders);

    // Returns the number of photos of the open folder (`_total`).
    [[nodiscard]] std::size_t get_image_count() const;
    // Returns the server's address of the current folder generation
    // ("http://127.0.0.1:PORT/TOKEN/GEN").
    [[nodiscard]] std::string get_thumb_base() const;
    // Returns {"keywords": the indexed keywords, "locations": the location texts}.
    [[nodiscard]] Json get_filter_options() const;
    // Returns {"groups": [{"label", "indices"}...], "total": the count after filtering} of the
    // photos filtered by `location`, `min_rating` and `keywords`, sorted by `sort_key` and
    // grouped by `group_key`.
    [[nodiscard]] Json apply_view(const std::string& location, int min_rating,
                                  const std::optional<std::vector<std::string>>& keywords, const std::string& sort_key,
                                  bool sort_asc, const std::string& group_key) const;
    // Opens the viewer's slideshow on `idx` (0 when outside the list); nothing for an empty
    // folder or without a window control.
    void start_slideshow(long long idx);
    // Asks the window control for a viewer of `idx` (with its slideshow running when
    // `slideshow`), after the trace line "open_viewer called, idx=IDX"; an index outside the
    // list only leaves the trace "open_viewer: invalid idx IDX, total=COUNT". Returns at once.
    void open_viewer(long long idx, bool slideshow = false);
    // Returns the open folder's list and its generation, taken together: a folder opening that
    // runs meanwhile is waited for.
    [[nodiscard]] OpenFolder current_folder();
    // Returns the folder the user chose in the main window's folder dialog, or "" on cancel, on
    // failure (a line goes to standard output) or without a window control. Blocks the calling
    // worker while the dialog is open.
    [[nodiscard]] std::string browse_folder();
    // Has the web-view layer destroy every window (the program then ends).
    void exit_app();
    // The page is idle after a scroll: has the web-view layer ask the web processes to collect
    // the garbage the scroll's fetches left; nothing without a window control.
    void page_idle();
    // Returns a new copy of the about box's record.
    [[nodiscard]] Json show_about() const;
    // Returns the Location Painter's suggestions: the custom POIs, then the countries, cities,
    // states and sublocations of the loaded photos and of the cached geocoding results.
    [[nodiscard]] Json get_location_autocomplete() const;
    // Returns up to eight downloaded POIs starting with `query`, narrowed to `country` and the
    // box around `city` when the store knows them.
    [[nodiscard]] Json search_downloaded_pois(const std::string& query, const std::string& country,
                                              const std::string& city) const;
    // Returns the location store this host reads: geocache.db in the data folder.
    [[nodiscard]] std::filesystem::path geocache_path() const;

    // Writes into the photo at `idx` the location fields, the position, the description and the
    // keywords that `data` carries, applied to what the photo holds now (read from the file just
    // before): a value the photo holds already is not written again; a missing or null key skips
    // its field; the position only with both coordinates; keywords trimmed, empty ones left out,
    // a keyword of "keywords_shown" kept exactly. With "keywords_shown" (the list the page showed)
    // the keywords are edits: those shown and no longer asked for are taken out, those asked for
    // and not shown are added, every other keyword the photo holds now stays; without it the list
    // replaces the photo's. Data that asks for nothing reads and writes nothing. Judged by
    // ExifTool's output; only when written do the record and its cache row take the values.
    // Returns false for an index outside the list, a photo the read did not answer or one not
    // written; true when it held every value already (nothing run). Throws std::invalid_argument
    // for a value of the wrong kind or a coordinate out of range (nothing is written then).
    bool save_all_fields(long long idx, const Json& data);
    // Writes the description and the keywords (each when given) like save_all_fields.
    bool save_image_edits(long long idx, const std::optional<std::string>& description,
                          const std::optional<std::vector<std::string>>& keywords);
    // Paints the location of `location` ({"name", "lat", "lon", "country", "state", "city",
    // "sublocation"}; empty texts are not written) onto the photos at `indices`, each as read
    // from its file just before its write: only the values it does not hold yet, the position
    // only onto a photo without one. Returns {"updated", "errors": [{"idx", "error"}...]} (a
    // photo not read or not written is an error record with the reason); the written photos'
    // records and cache rows follow, and every photo asked for is pushed to the page as the host
    // now knows it. Throws when the page could not be updated.
    Json paint_location(const Json& indices, const Json& location);
    // Writes `keywords` (trimmed, empty ones left out) onto the photos at `indices`, each as read
    // from its file just before its write: added to what it holds, its own keywords kept exactly
    // ("append", any `mode` but "replace"), or replacing them; a photo that holds the list already
    // is not written. Returns {"updated", "errors"} like paint_location.
    Json paint_keywords(const Json& indices, const Json& keywords, const std::string& mode);
    // Returns {"keywords": every keyword of the loaded records, most frequent first, ties in the
    // order first met}.
    [[nodiscard]] Json get_keyword_autocomplete() const;

    // Moves the files of the photos at `indices` (a JSON list; indices outside the folder are
    // skipped) to the desktop's trash, one at a time in request order. Returns {"deleted",
    // "deleted_indices", "errors": [{"idx", "error"}...]}; a file that cannot be moved (missing,
    // no permission, no trash on its file system) is an error entry, never deleted for good, and
    // one in a read-only folder is said so in plain words without a try. The records keep their
    // indices.
    Json delete_images(const Json& indices);
    // Marks (`mark`) or unmarks the photos at `indices` as private (private_marker_write), each as
    // read from its file just before its write; in slices of WRITE_SLICE, one read and one write
    // process each, `_et_lock` free between them. Only photos written change their record and
    // cache row. Returns {"updated", "errors"} like paint_location; throws when the page could not
    // be updated.
    Json toggle_personal(const Json& indices, bool mark);
    // Returns the private lock's verdict on `entered` against config.json's password, read now:
    // {"ok": true}, or {"ok": false, "reason": "wrong" or "no_password"}. Never throws.
    [[nodiscard]] Json check_private_password(const std::string& entered) const;

    // ServerHost:
    [[nodiscard]] std::uint64_t folder_generation() const noexcept override;
    void _worker_start(std::string_view activity) override;
    void _worker_end() override;
    bool set_rating(long long idx, long long rating) override;
    Json get_image_info(long long idx) override;
    bool toggle_skip_ai(long long idx, bool skip) override;
    bool check_skip_ai(long long idx) override;
    Json start_ai_analysis(long long idx) override;
    Json poll_ai_result(long long idx) override;
    Json run_geocode(long long idx) override;
    Json get_custom_pois() override;
    Json save_viewer_fields(long long idx, Json& data) override;
    Json save_poi_for_image(long long idx, const std::string& poi_name) override;
    void close_viewer_windows() override;

    // Sets the calling thread's worker text without a push; the page sees it with the next one.
    void _worker_update_activity(const std::string& activity);

    // Queues setWorkerStatus(count, summary) of a fresh snapshot; snapshots are queued in the
    // order they were taken. Nothing without a window; failures are ignored.
    void _push_worker_status() noexcept;

    // Queues setActivity(text) (the empty text clears it). Failures are ignored.
    void _set_activity(const std::string& text) noexcept;

    // Queues onMetadataBatch(list, percentage) when `generation` is still current; the test and
    // the queueing are one step under the generation lock, so no push of an older folder follows
    // the new folder's reset. Failures are ignored. Returns the push's outcome (ready once the page
    // has taken it), or no future when nothing was queued.
    std::future<std::optional<std::string>> _push_to_js(const nlohmann::ordered_json& list, int percentage,
                                                        std::uint64_t generation) noexcept;

    // The background load of `generation` over `list` (the listing it belongs to): pushes the
    // cached records still current against their photos (_load_cached), reads the others through
    // ExifTool on HostTiming::load_readers readers at once (each busy from the first wave to the
    // last) and pushes them in slices in their order, then completes and starts the maintenance
    // pass. Thread body; never throws.
    void _background_load(std::uint64_t generation, std::shared_ptr<ImageList> list) noexcept;

    // The cached part of the load of `generation`: takes the cache rows of `list` piece by piece
    // in listing order (LOAD_PUSH_CHUNK positions a piece), each row only while still current
    // against its photo, and hands the records filled to `push` in listing order, LOAD_PUSH_CHUNK
    // a push with the percentage 0 and the rest with the percentage reached, counting them into
    // `done`. A piece the cache cannot give is left to be read from its photos. Returns the
    // positions left to read and those whose row its photo had moved past; nothing when the
    // generation moved on.
    std::optional<CachedTake> _load_cached(std::uint64_t generation, ImageList& list,
                                           const std::function<void(const nlohmann::ordered_json&, int)>& push,
                                           std::size_t& done);

    // The maintenance pass after a completed load of `generation`: makes again the thumbnails of
    // the photos at `changed` (their cache row was found but their photo had changed since, so
    // the load read them again), re-reads the photos changed on disk with their existing
    // thumbnails, then cleans orphan rows and files. Thread body; never throws.
    void _background_maintenance(std::uint64_t generation, std::shared_ptr<ImageList> list,
                                 std::vector<std::uint32_t> changed) noexcept;

    // Deletes the `thumb_meta` rows (with their thumbnail files, only inside the thumbnail folder)
    // and `image_meta` rows of photos that no longer exist. Never throws.
    void _cleanup_orphan_thumbs() noexcept;

    // Waits until every background thread started so far, and every thread they start, has
    // ended. For orderly ends and tests; never from a background thread.
    void _join_background();

private:
    // One background thread and the mark it sets when its body has returned.
    struct Background {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Starts `body` on a background thread kept until it is joined or found ended.
    void start_background(std::function<void()> body);
    // Queues `script` in the main page when there is a window; failures are ignored.
    void evaluate_quietly(const std::string& script) noexcept;
    // Queues `script` only while `generation` is current (under the generation lock).
    void evaluate_for_generation(const std::string& script, std::uint64_t generation) noexcept;
    // Returns whether `generation` is still the current one.
    [[nodiscard]] bool is_current(std::uint64_t generation) const noexcept;
    // Sleeps through the injected pause.
    void pause(std::chrono::milliseconds duration) const;
    // Adds the page methods of this part of the host.
    void add_methods();
    // Adds the page methods of the information, view and look-up calls.
    void add_info_methods();
    // Adds the page methods of the trash and the private marker and lock.
    void add_marker_methods();
    // Returns the indices of `indices` (a JSON list) that name records of `list`, in order,
    // repeats kept.
    [[nodiscard]] static std::vector<std::size_t> valid_indices(const ImageList& list, const Json& indices);
    // Writes `writes` (one per entry of `indices`, photos of `list`) in slices of WRITE_SLICE;
    // the photos of a slice that timed out, and those written in part, are read again from the
    // files (read_after_write), their indices added to `reread`. Returns one result per write.
    std::vector<PhotoWriteResult> write_photos(ImageList& list, const std::vector<std::size_t>& indices,
                                               const std::vector<PhotoWrite>& writes, std::vector<std::size_t>& reread);
    // Makes the write of one photo of a paint from what it holds now (`now`, read just before)
    // and sets `after` (starting as what it holds now) to the record it has once written; a write
    // without assignments changes nothing and runs nothing.
    using PhotoEdit = std::function<PhotoWrite(std::size_t idx, const PhotoNow& now, suite::ImageMeta& after)>;
    // Paints the photos at `indices` of `list` in slices of WRITE_SLICE: each slice is read from
    // the files just before `build` makes its writes; only photos written take their record and
    // cache row, from one read of the slice's written photos after the write (keep_written). Then
    // pushes the page records of `indices` while `generation` is current and returns {"updated",
    // "errors": [{"idx", "error"}...]} (a photo not read, or not written, is an error record with
    // the reason). Throws std::runtime_error when the page was not updated.
    Json paint_photos(ImageList& list, const std::vector<std::size_t>& indices, std::uint64_t generation,
                      const PhotoEdit& build);
    // save_all_fields, with the reason in `why` when it returns false; with `custom_poi`, a custom
    // POI the save names fills the position and place parts (take_custom_poi, the viewer's save).
    bool save_fields(long long idx, Json data, std::string& why, bool custom_poi = false);
    // Returns what the photo at `idx` of `list` holds now, read from its file (its record and
    // cache row follow); nothing when the read gave no answer, `why` then saying why.
    std::optional<PhotoNow> read_before_save(ImageList& list, std::size_t idx, std::string& why);
    // Writes the fields `data` asks (save_all_fields) into the photo at `idx` of `list` as it
    // holds `now`; when written, its record takes them and its cache row follows. Returns whether
    // written (true when it held every value already: nothing run); `why` receives the reason
    // when not. Throws std::invalid_argument for a value of the wrong kind.
    bool write_edits(ImageList& list, std::size_t idx, const Json& data, const PhotoNow& now, std::string& why);
    // When the "poi" of a viewer save names a custom POI: sets the POI's position in `data` and
    // fills each place part the page sent empty, or did not send while the photo (holding `now`)
    // has none, from the POI. A failed look-up changes nothing.
    void take_custom_poi(Json& data, const suite::ImageMeta& now);
    // Brings the records and cache rows of the written photos at `indices` up to what they hold,
    // with one read after the write (ImageStore::read_after_write); a photo that read does not
    // answer gets `afters[i]` (what the read before the write found, with the write's values) as
    // its record and loses its row, so it is read again.
    void keep_written(ImageList& list, const std::vector<std::size_t>& indices,
                      const std::vector<suite::ImageMeta>& afters);
    // Pushes the page records of `indices` with the percentage -1 while `generation` is current
    // and waits for the evaluation; throws std::runtime_error when it failed.
    void push_painted(const ImageList& list, const std::vector<std::size_t>& indices, std::uint64_t generation);

    StartupValues& values_;
    std::shared_ptr<ImageStore> store_;
    std::shared_ptr<ThumbnailValues> thumbnails_;
    const ThumbnailServer& server_;
    HostTiming timing_;
    MethodTable methods_;
    std::unique_ptr<CorruptImageCalls> corrupt_calls_; // the corrupt-image manager's rows of methods_

    mutable std::mutex startup_lock_; // guards startup_
    StartupArgs startup_;      // `_startup_folder`, `_startup_subfolders`
    std::atomic<std::shared_ptr<PageWindow>> window_;
    std::atomic<std::shared_ptr<WindowControl>> control_;

    std::mutex open_lock_;                     // serialises open_folder whole
    std::shared_ptr<platform::Event> load_ended_; // end signal of the latest load; under open_lock_
    std::atomic<bool> loading_{false};         // `_loading`
    std::atomic<std::uint64_t> load_generation_{0}; // `_load_generation`
    std::mutex generation_lock_;               // held to raise the generation and to test-and-queue a push

    WorkerRegistry workers_;
    std::mutex status_lock_;                   // keeps status pushes in the order of their snapshots

    std::mutex threads_lock_;                  // guards threads_
    std::vector<Background> threads_;

    // Made last: their runs use the members above.
    OrteloRuns ortelo_runs_;                   // geocoding and AI runs through Ortelo
    ProgramLaunchers launchers_;               // Tools, Help and Kestrin
};

} // namespace vistaro
