#pragma once

#include "vistaro/host/tests/recording_page_window.hpp"
#include "vistaro/host/vistaro_api.hpp"

#include "platform/event.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vistaro::testing {

// The host object over a real image store with a real imagecache.db in a data folder, the real
// thumbnail values and an unstarted server, pushing to a recording main window; its pauses are
// recorded, never slept.
class HostTest : public ::testing::Test {
protected:
    HostTest();
    ~HostTest() override;

    // Makes the host object (again) with `stop_wait` as its limit on stopping a load and
    // `load_readers` slices read at once (0: the host's own count).
    void make_api(std::chrono::milliseconds stop_wait = std::chrono::seconds{2}, std::size_t load_readers = 0);
    // Returns the pauses asked for so far, in order.
    [[nodiscard]] std::vector<std::chrono::milliseconds> pauses() const;
    // Opens `folder` through the page's method table and waits for every background thread.
    nlohmann::ordered_json open_and_finish(const std::filesystem::path& folder);
    // Returns the image index of `path` in the open folder (the scan's order is the listing's).
    [[nodiscard]] std::size_t index_of(const std::filesystem::path& path) const;
    // Returns the thumbnail folder in use.
    [[nodiscard]] std::filesystem::path thumb_dir() const { return *thumbs->_thumb_cache_dir(); }
    // Stores cache rows for the photos at `paths` with the file times now.
    void cache_rows(const std::vector<std::filesystem::path>& paths, const suite::ImageMeta& meta = {});

    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    std::unique_ptr<StartupValues> startup;
    std::shared_ptr<suite::MetadataCache> cache;
    std::shared_ptr<ImageStore> store;
    std::shared_ptr<ThumbnailValues> thumbs;
    std::shared_ptr<ThumbnailServer> server;
    std::shared_ptr<RecordingPageWindow> page = std::make_shared<RecordingPageWindow>();
    std::unique_ptr<VistaroAPI> api;
    // How long a load made by make_api waits for the page to take a push.
    std::chrono::milliseconds push_wait{std::chrono::seconds{1}};
    // While set, every maintenance pass waits in its starting pause until release_pause is set.
    std::atomic<bool> hold_starting_pause{false};
    platform::Event release_pause;

private:
    mutable std::mutex pauses_lock_;
    std::vector<std::chrono::milliseconds> pauses_;
};

// Returns one column of the photo's imagecache.db row in the data folder `data`, or nothing
// without a row.
[[nodiscard]] std::optional<std::string> cached(const std::filesystem::path& data, const std::filesystem::path& photo,
                                                const std::string& column);

// Returns every value the real ExifTool reads from `photo` ("-json -G1 -a -struct"), "Group:Tag"
// to the value as JSON text, leaving out `edited` and what any write changes by itself: the file's
// size and change and access times, and the IPTC digests, which follow the IPTC written.
[[nodiscard]] std::map<std::string, std::string> photo_values(const std::filesystem::path& photo,
                                                              const std::vector<std::string>& edited = {});

// Returns the arguments [records, percentage] of every onMetadataBatch call among `scripts`.
[[nodiscard]] std::vector<nlohmann::ordered_json> pushes(const std::vector<std::string>& scripts);

// Returns the scripts in a short form for comparing sequences: an onMetadataBatch call as
// "batch N P" (N records, percentage P), any other script as it is.
[[nodiscard]] std::vector<std::string> trace(const std::vector<std::string>& scripts);

} // namespace vistaro::testing
