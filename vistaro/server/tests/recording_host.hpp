#pragma once

#include "vistaro/server/server_host.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vistaro_test {

// A host object that writes down every call ("name(arg, ...)") and answers what the test set.
// Safe from any thread.
class RecordingHost : public vistaro::ServerHost {
public:
    using Json = nlohmann::ordered_json;

    // Returns the calls made so far, in order.
    [[nodiscard]] std::vector<std::string> calls() const;
    // Waits (up to ten seconds, on an event) until `count` calls start with `prefix`; returns
    // whether they did.
    bool wait_for_calls(const std::string& prefix, std::size_t count) const;
    // Returns the calls whose text starts with `prefix`.
    [[nodiscard]] std::vector<std::string> calls_of(const std::string& prefix) const;

    std::atomic<std::uint64_t> generation{1};  // the current folder generation
    // Answers of the calls (set before the requests); `info` gets the index asked.
    std::function<Json(long long)> info = [](long long idx) { return Json{{"idx", idx}, {"name", "photo.jpg"}}; };
    Json result = Json{{"answer", "from the host"}};
    bool flag = true;
    bool fail = false;  // every call but the worker count throws

    std::uint64_t folder_generation() const noexcept override { return generation.load(); }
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

private:
    void record(std::string call);

    void append(std::string call);

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
};

} // namespace vistaro_test
