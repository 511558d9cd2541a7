#include "ortelo/ui/ai_window/ai_agent_worker.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "ortelo/core/run_log.hpp"
#include "platform/error_text.hpp"
#include "platform/text.hpp"
#include "suite/exiftool/read_only_target.hpp"

namespace ortelo::ui {
namespace {

// Returns the text of a result's quality to pass to the write: "poor" for a poor verdict, else "".
std::string write_quality(const AiResult& result)
{
    if (result.quality && result.quality->is_string() && result.quality->get<std::string>() == "poor") {
        return "poor";
    }
    return "";
}

// One agent's loop, apart from its end; throws what escapes outside the request.
class AgentLoop {
public:
    AgentLoop(const std::shared_ptr<AiPhaseState>& state, std::uint64_t worker_id, int col,
              const std::shared_ptr<platform::Event>& stop_flag, const std::shared_ptr<AgentQueue>& queue)
        : state_(*state), worker_id_(worker_id), col_(col), stop_(*stop_flag), queue_(*queue)
    {
    }

    // Runs passes until the agent ends.
    void run()
    {
        while (!state_.cancel->is_set() && !stop_.is_set()) {
            // 1. The pause wait: a stop does not end it, a cancel does.
            while (state_.pause->is_set() && !state_.cancel->is_set()) {
                state_.services.pause_sleep(state_.services.pause_step);
            }
            // 2. The next task, or the end once every task is out.
            auto task = queue_.take(state_.services.queue_wait);
            if (!task) {
                if (state_.pool.all_tasks_distributed()) {
                    return;
                }
                continue;
            }
            // 3. A stop or cancel right after taking it gives the claim back.
            if (state_.cancel->is_set() || stop_.is_set()) {
                state_.pool.release(task->first);
                return;
            }
            current_ = *task;
            handle(*task);
            current_.reset();
        }
    }

    // Returns the task being handled when the loop threw, if any.
    [[nodiscard]] const std::optional<AiTask>& current() const noexcept { return current_; }

private:
    // Puts one report of this agent.
    void report(AgentStatus status, const AiTask& task, std::optional<AiResult> result = std::nullopt)
    {
        state_.reports.put(AgentReport{col_, worker_id_, task.first, task.second, std::move(result), status});
    }

    // Steps 4 to 12 of a pass for one task.
    void handle(const AiTask& task)
    {
        const std::string& fp = task.first;
        if (state_.pool.is_skipped(fp)) {
            report(AgentStatus::skip, task);
            return;
        }
        report(AgentStatus::analyzing, task);
        const auto start = state_.services.clock();
        std::optional<AiResult> result;
        std::string error_msg;
        bool raised = false;
        try {
            result = state_.services.analyse(fp, task.second);
        } catch (...) {
            raised = true;
            error_msg = platform::current_error_text();
            if (is_rate_limit(error_msg)) {
                state_.pool.release(fp);
                report(AgentStatus::rate_limit, task, AiResult::failure(error_msg));
                return;
            }
        }
        const double elapsed = std::chrono::duration<double>(state_.services.clock() - start).count();
        if (result && result->error) {
            if (is_rate_limit(*result->error)) {
                state_.pool.release(fp);
                report(AgentStatus::rate_limit, task, std::move(result));
                return;
            }
            error_msg = *result->error;
            result.reset();
        } else if (raised || !result) {
            if (error_msg.empty()) {
                error_msg = "No API key configured";
            }
        }
        if (!result) {
            report(AgentStatus::fail, task, AiResult::failure(error_msg));
            return;
        }
        const auto [written, message] =
            state_.services.write(fp, result->description, result->keywords, write_quality(*result));
        if (written) {
            state_.services.forget_meta(fp);
            report(AgentStatus::ok, task, std::move(result));
            state_.pool.add_timing(elapsed);
        } else {
            report(AgentStatus::write_fail, task,
                   AiResult::failure("EXIF write: " + suite::explain_refused_write(fp, message)));
        }
    }

    AiPhaseState& state_;
    std::uint64_t worker_id_;
    int col_;
    platform::Event& stop_;
    AgentQueue& queue_;
    std::optional<AiTask> current_;  // the task between taking it and its outcome
};

} // namespace

bool is_rate_limit(std::string_view error_text)
{
    return platform::ascii_lower(error_text).find("rate") != std::string::npos ||
           error_text.find("429") != std::string_view::npos;
}

void run_ai_worker(const std::shared_ptr<AiPhaseState>& state, std::uint64_t worker_id, int col,
                   const std::shared_ptr<platform::Event>& stop_flag, const std::shared_ptr<AgentQueue>& queue) noexcept
{
    try {
        log().info("AI worker {} (col {}) started", worker_id, col);
    } catch (...) {
    }
    AgentLoop loop(state, worker_id, col, stop_flag, queue);
    try {
        loop.run();
    } catch (...) {
        try {
            const std::string text = platform::current_error_text();
            log().error("AI worker {} crashed: {}\n{}", worker_id, text, platform::current_error_detail());
            // The photo in hand gets an outcome, so the phase still counts every photo.
            if (const auto& task = loop.current()) {
                state->reports.put(AgentReport{col, worker_id, task->first, task->second,
                                               AiResult::failure("AI worker crashed: " + text), AgentStatus::fail});
            }
        } catch (...) {
        }
    }
    // A task still waiting in the queue goes back to the pool; later puts find the queue closed.
    try {
        if (auto left = queue->close()) {
            state->pool.release(left->first);
        }
    } catch (...) {
    }
    try {
        log().info("AI worker {} (col {}) finished", worker_id, col);
    } catch (...) {
    }
    try {
        state->reports.put(AgentReport{col, worker_id, std::nullopt, std::nullopt, std::nullopt, AgentStatus::worker_done});
    } catch (...) {
    }
}

} // namespace ortelo::ui
