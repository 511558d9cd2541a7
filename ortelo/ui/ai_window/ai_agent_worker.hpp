#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "ortelo/ui/ai_window/agent_queue.hpp"
#include "ortelo/ui/ai_window/ai_phase_state.hpp"
#include "platform/event.hpp"

namespace ortelo::ui {

// Returns whether an error text means the service limits the request rate: "rate" anywhere in
// any case (also inside a longer word such as "generate"), or "429".
[[nodiscard]] bool is_rate_limit(std::string_view error_text);

// The body of one AI agent, run on its own daemon thread for column `col`.
// When called: once per agent, by the window when it starts or adds the agent.
// Results: none; never throws.
// Side effects: takes tasks from `queue`, waits in `pause_step`s while the pause event is set,
// sends each photo to the service and writes the answer, and puts one report per step on the
// shared report queue: "skip", "analyzing", then one of "rate_limit", "ok", "write_fail" and
// "fail"; a photo written is forgotten in the metadata cache. It ends when the run is cancelled,
// when `stop_flag` is set (at the top of a pass or right after it took a task, whose claim it
// gives back), when its queue stayed empty for `queue_wait` while every task is out, or when
// something other than the request throws (the crash is logged with the exception's type and
// text, and a photo being written is reported failed). On every end it closes its queue, gives
// back the claim of a task still in it, and reports "worker_done" exactly once, last.
void run_ai_worker(const std::shared_ptr<AiPhaseState>& state, std::uint64_t worker_id, int col,
                   const std::shared_ptr<platform::Event>& stop_flag, const std::shared_ptr<AgentQueue>& queue) noexcept;

} // namespace ortelo::ui
