#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/geo_info.hpp"

namespace ortelo::ui {

// What an agent reports about one step.
enum class AgentStatus {
    skip,         // it took a photo the user had skipped; no request was made
    analyzing,    // it took a photo and sends it now
    rate_limit,   // the service refused for the request rate; the photo is free again
    ok,           // analysed and written
    write_fail,   // analysed, but the write failed
    fail,         // the analysis failed
    worker_done,  // the agent has ended; always its last report
};

// Returns the status as the agents' protocol names it ("skip", "analyzing", ...).
[[nodiscard]] std::string_view status_text(AgentStatus status) noexcept;

// One report from an agent to the Tk thread.
struct AgentReport {
    int col = 0;                           // the column the agent serves
    std::uint64_t worker_id = 0;           // the agent that reports
    std::optional<std::string> filepath;   // the photo; none for worker_done
    std::optional<GeoInfo> geo_info;       // its location result; none for worker_done
    std::optional<AiResult> result;        // the record of rate_limit, ok, write_fail and fail
    AgentStatus status = AgentStatus::fail;
};

// The unbounded first-in, first-out queue of reports: many agents put, the Tk thread takes
// without waiting. Safe from any thread.
class ReportQueue {
public:
    // Appends one report.
    void put(AgentReport report);
    // Removes and returns the oldest report, or nothing when the queue is empty.
    [[nodiscard]] std::optional<AgentReport> try_take();

private:
    std::mutex mutex_;
    std::deque<AgentReport> reports_;
};

} // namespace ortelo::ui
