// The background load of one opened folder.
#include "vistaro/host/js_meta.hpp"
#include "vistaro/host/stale_runs.hpp"
#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/host/worker_turn.hpp"

#include "platform/error_text.hpp"
#include "platform/work_pool.hpp"
#include "suite/exiftool/exiftool_processes.hpp"
#include "webview/script_literal.hpp"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

namespace vistaro {

namespace {

// Pieces started ahead of their push, per reader: enough that a slow piece holds up only its own
// push while every reader goes on with the pieces after it.
constexpr std::size_t READS_AHEAD_PER_READER = 4;

// Returns done x 100 / max(total, 1), truncated.
int percentage(std::size_t done, std::size_t total) noexcept
{
    return static_cast<int>(done * 100 / std::max<std::size_t>(total, 1));
}

// Returns how many ExifTool reads a load runs at once: `asked`, or one per core when it is 0.
std::size_t load_readers(std::size_t asked) noexcept
{
    if (asked > 0) {
        return asked;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(1, cores == 0 ? 4 : cores);
}

// Reads per reader a load of many stale photos is cut into, and the most photos one such read
// takes: reads through persistent processes cost no start-up each, so small reads let a reader
// that is done early take the next one while a slowed reader finishes its own, and the load ends
// when the work ends, not when its slowest large read does.
constexpr std::size_t READS_PER_READER = 4;
constexpr std::size_t SHARED_READ_MAX = 50;

// Returns how many stale photos one read of a load of `stale` takes on `readers` readers: the
// photos spread evenly over the readers, so every reader has its read from the first wave, and no
// read larger than a push slice; with `persistent` readers, READS_PER_READER reads per reader of
// at most SHARED_READ_MAX photos.
std::size_t read_size(std::size_t stale, std::size_t readers, bool persistent) noexcept
{
    const std::size_t pieces = std::max<std::size_t>(readers, 1) * (persistent ? READS_PER_READER : 1);
    const std::size_t even = (stale + pieces - 1) / pieces;
    return std::clamp<std::size_t>(even, 1, persistent ? SHARED_READ_MAX : LOAD_SLICE);
}

} // namespace

void VistaroAPI::_background_load(std::uint64_t generation, std::shared_ptr<ImageList> list) noexcept
{
    try {
        WorkerTurn worker{*this, "Reading metadata"};
        const std::size_t total = list->size();
        std::size_t done = 0;
        // At most PUSHES_IN_PAGE pushes wait in the page's queue: the next goes once the page has
        // taken the oldest.
        std::deque<std::future<std::optional<std::string>>> in_page;
        const auto push = [&](const nlohmann::ordered_json& records, int pct) {
            if (in_page.size() >= PUSHES_IN_PAGE) {
                (void)in_page.front().wait_for(timing_.push_wait);
                in_page.pop_front();
            }
            if (auto taken = _push_to_js(records, pct, generation); taken.valid()) {
                in_page.push_back(std::move(taken));
            }
        };

        // Cached records still current against their photos, in pushes of LOAD_PUSH_CHUNK.
        std::optional<CachedTake> cached = _load_cached(generation, *list, push, done);
        if (!cached) {
            return;
        }

        // Uncached records, read in slices of LOAD_SLICE, each slice in runs of consecutive indices.
        const std::span<const std::uint32_t> stale{cached->unread};
        if (!stale.empty()) {
            evaluate_for_generation(webview::script_call("setActivity", {"Reading metadata for " +
                                                                         std::to_string(stale.size()) +
                                                                         " new images..."}),
                                    generation);
        }
        // The stale photos are read in pieces by `readers` ExifTool runs at once, each reader
        // starting the next piece as soon as it is done, whatever piece waits to be pushed; the
        // records are judged and pushed in slices of LOAD_SLICE at their turn, as if read one
        // after another.
        const auto reading = [this, generation] { return loading_.load() && is_current(generation); };
        const std::size_t readers = load_readers(timing_.load_readers);
        // With several readers, the pieces read beside one another go to persistent ExifTool
        // processes, one per reader at most, which stop when the load ends.
        std::optional<suite::ExiftoolProcesses> processes;
        if (readers > 1 && !stale.empty()) {
            processes.emplace(values_.exiftool().exiftool_path().value_or("exiftool"));
        }
        const auto read_piece = [this, &list, &reading, &processes](std::span<const std::uint32_t> piece, ReadTurn turn) {
            for (const IndexRun& run : split_runs(piece)) {
                if (!reading()) {
                    break;
                }
                store_->read_metadata_batch(*list, run.first, run.count, turn, processes ? &*processes : nullptr);
            }
        };
        std::deque<std::pair<std::span<const std::uint32_t>, std::future<void>>> ahead;
        // Destroyed before `ahead` and `processes`: drops the pieces not started and waits for
        // those being read.
        std::unique_ptr<platform::WorkPool> pool;
        if (readers > 1) {
            try {
                pool = std::make_unique<platform::WorkPool>(readers);
            } catch (const std::system_error&) {
                // No thread to read ahead with: each piece is read at its turn.
            }
        }
        const std::size_t piece_size = read_size(stale.size(), readers, pool != nullptr);
        const std::size_t most_ahead = pool ? pool->size() * READS_AHEAD_PER_READER : 1;
        std::size_t next = 0;  // the first stale position of the next piece to start
        const auto start_more = [&] {
            while (ahead.size() < most_ahead && next < stale.size() && reading()) {
                const auto piece = stale.subspan(next, std::min(piece_size, stale.size() - next));
                next += piece.size();
                std::future<void> read;
                if (pool) {
                    read = pool->submit([&read_piece, piece] { read_piece(piece, ReadTurn::beside_others); });
                }
                ahead.emplace_back(piece, std::move(read));
            }
        };
        start_more();
        std::size_t read_to = 0;    // stale positions read so far, in order
        std::size_t pushed_to = 0;  // stale positions pushed so far
        while (pushed_to < stale.size() && reading()) {
            const std::size_t slice_end = std::min(pushed_to + LOAD_SLICE, stale.size());
            while (read_to < slice_end && !ahead.empty()) {
                auto& [piece, read] = ahead.front();
                if (read.valid()) {
                    read.get();
                } else {
                    read_piece(piece, ReadTurn::exclusive);
                }
                read_to += piece.size();
                ahead.pop_front();
                start_more();
            }
            if (!is_current(generation)) {
                return;
            }
            nlohmann::ordered_json pushed = nlohmann::ordered_json::array();
            for (const std::uint32_t idx : stale.subspan(pushed_to, slice_end - pushed_to)) {
                const auto record = list->record(idx);
                if (record && record->meta_loaded) {
                    pushed.push_back(_img_to_js(idx, *record));
                }
            }
            if (!pushed.empty()) {
                done += pushed.size();
                push(pushed, percentage(done, total));
            }
            pushed_to = slice_end;
        }
        if (is_current(generation)) {
            loading_.store(false);
        }

        worker.end();
        if (window_.load() && is_current(generation)) {
            evaluate_for_generation(webview::script_call("onLoadingComplete"), generation);
            start_background([this, generation, list, changed = std::move(cached->changed)]() mutable {
                _background_maintenance(generation, list, std::move(changed));
            });
        }
    } catch (...) {
        values_._vlog("background load ended: " + platform::current_error_text());
    }
}

std::optional<CachedTake> VistaroAPI::_load_cached(std::uint64_t generation, ImageList& list,
                                                   const std::function<void(const nlohmann::ordered_json&, int)>& push,
                                                   std::size_t& done)
{
    CachedTake left;
    const std::size_t total = list.size();
    nlohmann::ordered_json chunk = nlohmann::ordered_json::array();
    bool cache_failed = false;  // the cache could not give rows: it is not asked again in this load
    for (std::size_t first = 0; first < total; first += LOAD_PUSH_CHUNK) {
        if (!loading_.load() || !is_current(generation)) {
            return std::nullopt;
        }
        CachedTake piece;
        bool taken = false;
        if (!cache_failed) {
            try {
                piece = store_->take_cached(list, first, LOAD_PUSH_CHUNK);
                taken = true;
            } catch (...) {
                values_._vlog("cached records not taken: " + platform::current_error_text());
                cache_failed = true;
            }
        }
        if (!taken) {
            // Rows the cache cannot give are not trusted: those photos are read like new ones.
            for (std::size_t idx = first; idx < std::min(first + LOAD_PUSH_CHUNK, total); ++idx) {
                if (const auto record = list.record(idx); record && !record->meta_loaded) {
                    piece.unread.push_back(static_cast<std::uint32_t>(idx));
                }
            }
        }
        left.unread.insert(left.unread.end(), piece.unread.begin(), piece.unread.end());
        left.changed.insert(left.changed.end(), piece.changed.begin(), piece.changed.end());
        for (const std::uint32_t idx : piece.filled) {
            if (const auto record = list.record(idx); record && record->meta_loaded) {
                chunk.push_back(_img_to_js(idx, *record));
            }
            if (chunk.size() >= LOAD_PUSH_CHUNK) {
                done += chunk.size();
                push(chunk, 0);
                chunk = nlohmann::ordered_json::array();
            }
        }
    }
    if (!chunk.empty()) {
        done += chunk.size();
        push(chunk, percentage(done, total));
    }
    return left;
}

} // namespace vistaro
