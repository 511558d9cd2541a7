#pragma once

#include "suite/thumbnails/thumbnail_generator.hpp"
#include "vistaro/server/thumb_lru.hpp"
#include "vistaro/server/whole_file_memo.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

namespace vistaro {

// Entries of the process's memory cache of served thumbnails.
inline constexpr std::size_t THUMB_MEM_CACHE_SIZE = 500;

// Returns how many ordinary thumbnail decodes may run at once: max(2, P - 2) for P logical
// processors, P taken as 4 when the system reports none.
[[nodiscard]] constexpr int thumb_workers(unsigned processors) noexcept
{
    const long long p = processors == 0 ? 4 : processors;
    return static_cast<int>(p - 2 > 2 ? p - 2 : 2);
}

// The photo browser's thumbnail making: the thumbnail folder, the decode limit with its slots,
// the memory cache and the memo of the folder's files found whole, made once by start-up before the server starts and shared by the thumbnail
// route, the background maintenance and the viewer. Decoding runs on the callers' threads through
// the suite's one generator (damaged data accepted); the decode step can be replaced so tests can
// hold slots. Safe from any thread.
class ThumbnailValues {
public:
    // The decode step: makes the thumbnail of a photo at most `width` wide, or returns nothing and
    // says why through `failure` (the suite generator's contract).
    using DecodeStep = std::function<std::optional<suite::Thumbnail>(
        const std::string& filepath, int width, suite::ThumbnailFailure* failure)>;
    // Hands a photo that could not be decoded to the corrupt-image registry; returns at once.
    using FlagCorrupt = std::function<void(std::string filepath)>;

    // Returns the suite generator with damaged (truncated) data accepted: the default decode step.
    [[nodiscard]] static DecodeStep suite_decode_step();

    // Sets the folder ("thumbcache" in `data_dir`, else the fallback in the temporary folder, else
    // none), max(2, P - 2) slots for `processors` and an empty memory cache of 500 entries.
    ThumbnailValues(const std::filesystem::path& data_dir, FlagCorrupt flag_corrupt,
                    DecodeStep decode = suite_decode_step(),
                    unsigned processors = std::thread::hardware_concurrency());
    ThumbnailValues(const ThumbnailValues&) = delete;
    ThumbnailValues& operator=(const ThumbnailValues&) = delete;

    // Returns the thumbnail folder in use, or nothing when no folder could be made.
    [[nodiscard]] const std::optional<std::filesystem::path>& _thumb_cache_dir() const noexcept { return thumb_cache_dir_; }
    // Returns how many ordinary decodes may run at once.
    [[nodiscard]] int _thumb_workers() const noexcept { return thumb_workers_; }
    // Returns the memory cache of served thumbnails (used by the thumbnail route only).
    [[nodiscard]] ThumbLRU& _thumb_mem_cache() noexcept { return thumb_mem_cache_; }
    // Returns the memo of the folder's files found whole (used by the thumbnail route only).
    [[nodiscard]] WholeFileMemo& _whole_files() noexcept { return whole_files_; }

    // Makes the thumbnail of `filepath` at most `width` wide. An ordinary call waits for a free
    // slot (no time-out, no order among waiters), then, when `connection` names the client's
    // socket and that client has closed or reset it meanwhile, returns nothing without opening
    // the photo; a `priority` call takes no slot and makes no client test. A width below 1 gives
    // nothing at once, flagging nothing. The slot is released on every path. Blocks for the decode.
    [[nodiscard]] std::optional<suite::Thumbnail> _generate_thumbnail(const std::string& filepath, int width,
                                                                      std::optional<int> connection = std::nullopt,
                                                                      bool priority = false);

    // Makes the stored thumbnails of `filepath` again: each rung of the width ladder up to
    // `make_up_to` is made even when it has no file yet, each larger rung only when its file
    // exists; every file is written through a temporary name and renamed, and every rung's
    // memory entry is dropped, so the next request serves the photo as it is now. Ordinary
    // decodes (each waits for a slot). A failed rung keeps its old file; never throws.
    void refresh_thumbnail_files(const std::string& filepath, int make_up_to = 0) noexcept;

    // The decode itself, without the limit: the thumbnail, or nothing; a photo that is there and
    // no way could decode (unreadable or damaged) is handed to the corrupt-image registry; one
    // that is gone, or one the suite does not decode (not a photo type, too many pixels), is not.
    [[nodiscard]] std::optional<suite::Thumbnail> _do_generate_thumbnail(const std::string& filepath, int width);

private:
    std::optional<std::filesystem::path> thumb_cache_dir_;
    int thumb_workers_;
    std::counting_semaphore<> thumb_semaphore_;  // the slots of ordinary decodes
    ThumbLRU thumb_mem_cache_{THUMB_MEM_CACHE_SIZE};
    WholeFileMemo whole_files_;
    FlagCorrupt flag_corrupt_;
    DecodeStep decode_;
};

} // namespace vistaro
