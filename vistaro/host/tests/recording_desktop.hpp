#pragma once

#include "vistaro/host/corrupt_desktop.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vistaro::testing {

// A desktop for the corrupt-image manager that records each request as "kind path" ("reveal",
// "folder", "default", "trash") and grants it, or refuses every one while `refuse` is set. A granted
// trash removes the file, as the real trash takes it out of its folder.
class RecordingDesktop final : public CorruptDesktop {
public:
    platform::LaunchResult reveal(const std::filesystem::path& path) override;
    platform::LaunchResult open_folder(const std::filesystem::path& path) override;
    platform::LaunchResult open_default(const std::filesystem::path& path) override;
    platform::LaunchResult trash(const std::filesystem::path& path) override;

    // Returns the requests so far, in order.
    [[nodiscard]] std::vector<std::string> requests() const;

    std::atomic<bool> refuse{false}; // answer every request with a failure

private:
    // Records a request and returns its answer.
    platform::LaunchResult record(const std::string& kind, const std::filesystem::path& path);

    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

} // namespace vistaro::testing
