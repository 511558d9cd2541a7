#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "ortelo/pipeline/ai_handover.hpp"

namespace ortelo::ui {

// One agent's task hand-over: room for one task, one writer (the Tk thread) and one reader (the
// agent). Closing it ends the hand-over for good and gives back the task still in it, so no task
// is left behind in the queue of an agent that has gone. Safe from any thread.
class AgentQueue {
public:
    // What a put did.
    enum class Put {
        taken,   // the task is in the queue
        full,    // the queue still holds the agent's previous task; nothing changed
        closed,  // the agent has gone; nothing changed
    };

    // An empty, open queue for the agent of column `col`.
    explicit AgentQueue(int col) noexcept : col_(col) {}

    AgentQueue(const AgentQueue&) = delete;
    AgentQueue& operator=(const AgentQueue&) = delete;

    // Returns the column the agent serves.
    [[nodiscard]] int col() const noexcept { return col_; }

    // Puts `task` in without waiting.
    [[nodiscard]] Put try_put(AiTask task);

    // Takes the task, waiting at most `wait` for one; nothing on time-out or once closed.
    [[nodiscard]] std::optional<AiTask> take(std::chrono::milliseconds wait);

    // Closes the queue (later puts answer closed) and returns the task it still held.
    [[nodiscard]] std::optional<AiTask> close();

    // Returns whether the queue is closed.
    [[nodiscard]] bool closed() const;

private:
    const int col_;
    mutable std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<AiTask> slot_;  // the waiting task, if any
    bool closed_ = false;
};

} // namespace ortelo::ui
