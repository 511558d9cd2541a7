#pragma once

#include "vistaro/host/child_tool_settings.hpp"
#include "vistaro/server/server_host.hpp"
#include "vistaro/store/image_store.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vistaro {

// What the Ortelo runs need of the host object.
struct OrteloRunHost {
    std::shared_ptr<ImageStore> store;      // the opened folder's records
    ServerHost* host = nullptr;             // worker turns and get_image_info; outlives the runs
    std::filesystem::path config_file;      // config.json (only read)
    std::function<void(const std::string&)> push;               // queues a main-page script; never throws
    std::function<void(std::function<void()>)> start_thread;    // runs a body on a thread the host joins at its end
};

// Geocoding and AI analysis of one photo through Ortelo's headless single-photo modes: the
// program is found by the suite's program search, run as a child with a time limit (its process
// group killed on time-out), its exit status and lines judged, and the photo read again. AI runs
// go on background threads and leave their outcome in a pending table the viewer polls. Safe from
// any thread.
class OrteloRuns {
public:
    // Makes the runs over `host` with the real settings.
    explicit OrteloRuns(OrteloRunHost host);

    // Replaces the search places, the time limit and the starters (before the page can call).
    void set_settings(ChildToolSettings settings);

    // Returns Ortelo's executable, looked up now, or nothing when it is not found.
    [[nodiscard]] std::optional<std::filesystem::path> _find_ortelo_exe() const;

    // Geocodes the photo at `idx` with "ortelo --headless --mode geocode PATH", blocking until the
    // run ends or its limit strikes; returns the re-read image_info or an error record.
    ServerHost::Json run_geocode(long long idx);

    // Starts the AI analysis of the photo at `idx` unless this photo's run is under way; returns
    // {"started": true} or {"error": "Invalid image index"} at once.
    ServerHost::Json start_ai_analysis(long long idx);

    // Returns {"status": "none"}, {"status": "running"} or the finished run's result (which leaves
    // the table); an entry whose photo is no longer at `idx` is dropped and answered as none.
    ServerHost::Json poll_ai_result(long long idx);

    // Performs one whole AI run of the photo at `idx` (the path the folder has there now) and
    // returns its image_info or an error record. Blocks for up to the limit plus the re-read.
    ServerHost::Json run_ai_analysis_sync(long long idx);

private:
    // One run in the pending table.
    struct Pending {
        std::string status;            // "running", "done" or "error"
        ServerHost::Json result;       // the finished run's record
        std::string path;              // the photo the run works on
        std::uint64_t run = 0;         // which start made the entry
    };

    // The run of `path` at `idx` filing its outcome into entry `run`. Thread body; never throws.
    void _ai_worker(long long idx, const std::string& path, std::uint64_t run) noexcept;
    // Performs one AI run of `path`, the photo at `idx` when it started.
    ServerHost::Json run_ai(long long idx, const std::string& path);
    // Returns the path of the photo at `idx` in the opened folder, or nothing for an index outside it.
    [[nodiscard]] std::optional<std::string> path_at(long long idx) const;
    // Reads the photo at `idx` again when the opened folder still has `path` there; returns false
    // (nothing read) when it does not.
    bool reread(long long idx, const std::string& path);

    OrteloRunHost host_;
    ChildToolSettingsHolder settings_;
    std::mutex pending_lock_;                           // guards pending_ and runs_
    std::map<long long, Pending> pending_;              // `_ai_pending`
    std::uint64_t runs_ = 0;                            // starts made so far
};

// Returns the error text of a failed Ortelo run: standard error trimmed, else standard output
// trimmed, else "unknown error", cut to its first 200 characters.
[[nodiscard]] std::string ortelo_error_text(const std::string& err, const std::string& out);

// Returns an Ortelo result line as the user is told it: a "Write failed: " line with its reason
// in plain words before ExifTool's (suite::explain_refused_write for `photo_path`), any other
// line as it is.
[[nodiscard]] std::string plain_write_failure(const std::string& photo_path, const std::string& line);

// Returns the first line of `out` that tells an AI run failed although its status was 0 (a line
// starting "AI error: " or "Write failed: ", or the line "AI analysis returned no result"), or
// nothing.
[[nodiscard]] std::optional<std::string> ai_failure_line(const std::string& out);

} // namespace vistaro
