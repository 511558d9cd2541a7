// The background load of one opened folder.
#include "vistaro/host/js_meta.hpp"
#include "vistaro/host/stale_runs.hpp"
#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/host/worker_turn.hpp"

#include "platform/error_text.hpp"
#include "webview/script_literal.hpp"

#include <algorithm>
#include <deque>
#include <future>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

namespace vistaro {

namespace {

// Returns done x 100 / max(total, 1), truncated.
int percentage(std::size_t done, std::size_t total) noexcept
{
    return static_cast<int>(done * 100 / std::max<std::size_t>(total, 1));
}

// Returns how many slices a load reads at once: `asked`, or one per two cores when it is 0.
std::size_t load_readers(std::size_t asked) noexcept
{
    if (asked > 0) {
        return asked;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(1, (cores == 0 ? 4 : cores) / 2);
}

} // namespace

void VistaroAPI::_background_load(std::uint64_t generation, std::shared_ptr<ImageList> list) noexcept
{
    try {
        WorkerTurn worker{*this, "Reading metadata"};
        const std::size_t total = list->size();
        std::size_t done = list->metadata_loaded();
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

        // Cached records, in pushes of LOAD_PUSH_CHUNK.
        nlohmann::ordered_json chunk = nlohmann::ordered_json::array();
        for (std::size_t idx = 0; idx < total; ++idx) {
            if (!is_current(generation)) {
                return;
            }
            const auto record = list->record(idx);
            if (record && record->meta_loaded) {
                chunk.push_back(_img_to_js(idx, *record));
            }
            if (chunk.size() >= LOAD_PUSH_CHUNK) {
                push(chunk, 0);
                chunk = nlohmann::ordered_json::array();
            }
        }
        if (!chunk.empty()) {
            push(chunk, percentage(done, total));
        }

        // Uncached records, read in slices of LOAD_SLICE, each slice in runs of consecutive indices.
        const std::span<const std::uint32_t> stale{list->stale_indices()};
        if (!stale.empty()) {
            evaluate_for_generation(webview::script_call("setActivity", {"Reading metadata for " +
                                                                         std::to_string(stale.size()) +
                                                                         " new images..."}),
                                    generation);
        }
        // Up to `readers` slices are read at once by ExifTool runs of their own, ahead of their
        // turn; each slice is judged and pushed at its turn, as if they were read one after another.
        const auto reading = [this, generation] { return loading_.load() && is_current(generation); };
        const auto read_slice = [this, &list, &reading](std::span<const std::uint32_t> slice, ReadTurn turn) {
            for (const IndexRun& run : split_runs(slice)) {
                if (!reading()) {
                    break;
                }
                store_->read_metadata_batch(*list, run.first, run.count, turn);
            }
        };
        const std::size_t readers = load_readers(timing_.load_readers);
        // Declared after what the reads use, so it is destroyed first: its futures wait for their reads.
        std::deque<std::pair<std::span<const std::uint32_t>, std::future<void>>> ahead;
        std::size_t next = 0;
        const auto start_more = [&] {
            while (ahead.size() < readers && next < stale.size() && reading()) {
                const auto slice = stale.subspan(next, std::min(LOAD_SLICE, stale.size() - next));
                next += slice.size();
                std::future<void> read;
                if (readers > 1) {
                    try {
                        read = std::async(std::launch::async, read_slice, slice, ReadTurn::beside_others);
                    } catch (const std::system_error&) {
                        // No thread to read ahead with: the slice is read at its turn.
                    }
                }
                ahead.emplace_back(slice, std::move(read));
            }
        };
        start_more();
        while (!ahead.empty() && reading()) {
            auto& [slice, read] = ahead.front();
            if (read.valid()) {
                read.get();
            } else {
                read_slice(slice, ReadTurn::exclusive);
            }
            if (!is_current(generation)) {
                return;
            }
            nlohmann::ordered_json pushed = nlohmann::ordered_json::array();
            for (const std::uint32_t idx : slice) {
                const auto record = list->record(idx);
                if (record && record->meta_loaded) {
                    pushed.push_back(_img_to_js(idx, *record));
                }
            }
            if (!pushed.empty()) {
                done += pushed.size();
                push(pushed, percentage(done, total));
            }
            ahead.pop_front();
            start_more();
        }
        if (is_current(generation)) {
            loading_.store(false);
        }

        worker.end();
        if (window_.load() && is_current(generation)) {
            evaluate_for_generation(webview::script_call("onLoadingComplete"), generation);
            start_background([this, generation, list] { _background_maintenance(generation, list); });
        }
    } catch (...) {
        values_._vlog("background load ended: " + platform::current_error_text());
    }
}

} // namespace vistaro
