/*
 * Names agent statuses as text and carries reports from the agent threads to the Tk thread through
 * a deque, with one mutex held around each access to it.
 */
#include "ortelo/ui/ai_window/agent_report.hpp"

#include <utility>

namespace ortelo::ui {

std::string_view status_text(AgentStatus status) noexcept
{
    switch (status) {
    case AgentStatus::skip:
        return "skip";
    case AgentStatus::analyzing:
        return "analyzing";
    case AgentStatus::rate_limit:
        return "rate_limit";
    case AgentStatus::ok:
        return "ok";
    case AgentStatus::write_fail:
        return "write_fail";
    case AgentStatus::fail:
        return "fail";
    case AgentStatus::worker_done:
        return "worker_done";
    }
    return "";
}

void ReportQueue::put(AgentReport report)
{
    const std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
}

std::optional<AgentReport> ReportQueue::try_take()
{
    const std::lock_guard lock(mutex_);
    // Taking the front of an empty deque is undefined, so the test and the removal share one lock.
    if (reports_.empty()) {
        return std::nullopt;
    }
    AgentReport report = std::move(reports_.front());
    reports_.pop_front();
    return report;
}

} // namespace ortelo::ui
