#pragma once

#include "vistaro/server/tests/http_test_client.hpp"
#include "vistaro/server/tests/recording_host.hpp"
#include "vistaro/server/thumbnail_server.hpp"

#include "testing/temp_folder.hpp"
#include "vistaro/store/startup_values.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vistaro_test {

// A started server over a real image store of a photo folder, real imagecache.db and corrupt
// registry in a data folder, the real thumbnail values, and a recording host at generation 1.
class ServerTest : public ::testing::Test {
protected:
    ServerTest();
    ~ServerTest() override;

    // Replaces the server by one whose thumbnail values decode through `decode`.
    void restart_with(vistaro::ThumbnailValues::DecodeStep decode);
    // Scans the photo folder into the store; returns the number of photos.
    std::size_t scan();
    // Returns "/TOKEN/GEN/" + route for the host's current generation.
    [[nodiscard]] std::string path(const std::string& route) const;
    // Returns the path of the image at `idx` in the current list.
    [[nodiscard]] std::string photo_at(std::size_t idx) const;
    // Returns the paths in the corrupt-image registry once its writer has caught up.
    [[nodiscard]] std::vector<std::string> corrupt_paths();
    // Returns the debug log's lines.
    [[nodiscard]] std::string debug_log() const;

    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    std::unique_ptr<vistaro::StartupValues> startup;
    std::shared_ptr<suite::MetadataCache> cache;
    std::shared_ptr<vistaro::ImageStore> store;
    std::shared_ptr<vistaro::ThumbnailValues> thumbs;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<vistaro::ThumbnailServer> server;
    std::uint16_t port = 0;
};

} // namespace vistaro_test
