// The maintenance pass after a load and its orphan cleanup.
#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/host/worker_turn.hpp"

#include "suite/cache/file_stamp.hpp"
#include "suite/cache/photo_missing.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "vistaro/server/thumb_ladder.hpp"

#include <filesystem>
#include <system_error>

namespace vistaro {

namespace {

using namespace std::chrono_literals;

// The pass starts this long after its load, so the page's first thumbnails come first.
constexpr auto MAINTENANCE_DELAY = 3s;
// After every this many images the pass pauses for MAINTENANCE_BREATH.
constexpr std::size_t MAINTENANCE_STRIDE = 100;
constexpr auto MAINTENANCE_BREATH = 50ms;
// How long the final texts stay before the pass goes on.
constexpr auto REFRESHED_TEXT_TIME = 2s;
constexpr auto UP_TO_DATE_TEXT_TIME = 1s;
constexpr auto CLEANUP_TEXT_TIME = 3s;

// Returns whether a folder exists at `path`; a failed test counts as missing, so the cleanup
// touches nothing it cannot see.
bool path_exists(const std::filesystem::path& path) noexcept
{
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

} // namespace

void VistaroAPI::_background_maintenance(std::uint64_t generation, std::shared_ptr<ImageList> list,
                                        std::vector<std::uint32_t> changed) noexcept
{
    try {
        pause(MAINTENANCE_DELAY);
        if (!is_current(generation)) {
            return;
        }
        WorkerTurn worker{*this, "Cache maintenance"};
        _set_activity("Checking for updated images...");
        suite::MetadataCache* cache = store_->meta_cache();
        if (cache == nullptr) {
            return;
        }
        int refreshed = 0;
        // Photos whose row the load did not take, as they had changed: the load read them, but
        // their thumbnails may still show an older picture.
        for (const std::uint32_t idx : changed) {
            if (!is_current(generation)) {
                return;
            }
            try {
                thumbnails_->refresh_thumbnail_files(list->path(idx));
                ++refreshed;
            } catch (...) {
                // Its thumbnails stay; a deleted photo goes with the cleanup.
            }
        }
        for (std::size_t idx = 0; idx < list->size(); ++idx) {
            if (!is_current(generation)) {
                return;
            }
            try {
                const std::string& path = list->path(idx);
                const auto record = list->record(idx);
                const auto stamp = suite::file_stamp(path);
                if (record && record->meta_loaded && stamp && !cache->get_cached_meta(path, *stamp)) {
                    store_->read_metadata_batch(*list, idx, 1);
                    thumbnails_->refresh_thumbnail_files(path);
                    ++refreshed;
                    if (refreshed % 10 == 0) {
                        _set_activity("Refreshing metadata... " + std::to_string(refreshed) + " updated");
                    }
                }
            } catch (...) {
                // This photo is left as it is; a deleted one goes with the cleanup.
            }
            if (idx % MAINTENANCE_STRIDE == MAINTENANCE_STRIDE - 1) {
                pause(MAINTENANCE_BREATH);
            }
        }
        if (refreshed > 0) {
            _set_activity("Refreshed " + std::to_string(refreshed) + " updated images");
            pause(REFRESHED_TEXT_TIME);
        } else {
            _set_activity("All metadata up to date");
            pause(UP_TO_DATE_TEXT_TIME);
        }
        if (is_current(generation)) {
            _cleanup_orphan_thumbs();
        }
    } catch (...) {
        // The pass ends quietly; its worker is counted out.
    }
}

void VistaroAPI::_cleanup_orphan_thumbs() noexcept
{
    try {
        _set_activity("Verifying thumbnail cache...");
        const std::filesystem::path folder = values_.data_dir() / suite::THUMBNAIL_FOLDER_NAME;
        suite::MetadataCache* cache = store_->meta_cache();
        if (cache == nullptr || !path_exists(folder)) {
            _set_activity("");
            return;
        }
        int removed_files = 0;
        std::vector<std::pair<std::string, int>> stale_keys;
        for (const suite::ThumbEntry& entry : cache->all_thumb_entries()) {
            if (!suite::photo_missing(entry.path)) {
                continue;
            }
            stale_keys.emplace_back(entry.path, entry.width);
            // Only a thumbnail file inside the thumbnail folder is ever deleted; a row that names
            // a file elsewhere just loses its row.
            if (suite::remove_thumbnail_file(folder, entry.thumb_path)) {
                ++removed_files;
            }
        }
        cache->delete_thumbs(stale_keys);

        _set_activity("Verifying metadata cache...");
        std::vector<std::string> stale_paths;
        for (std::string& path : cache->all_meta_paths()) {
            if (suite::photo_missing(path)) {
                stale_paths.push_back(std::move(path));
            }
        }
        if (!stale_paths.empty()) {
            _set_activity("Removing " + std::to_string(stale_paths.size()) + " stale metadata entries...");
            cache->delete_meta(stale_paths);
        }

        std::string summary;
        if (removed_files > 0) {
            summary = std::to_string(removed_files) + " orphan thumbnails removed";
        }
        if (!stale_paths.empty()) {
            summary += (summary.empty() ? "" : "; ") + std::to_string(stale_paths.size()) +
                       " stale metadata entries removed";
        }
        if (!summary.empty()) {
            _set_activity(summary);
            pause(CLEANUP_TEXT_TIME);
        }
        _set_activity("");
    } catch (...) {
        _set_activity("");
    }
}

} // namespace vistaro
