#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vistaro {

// What the page's worker indicator shows: how many background workers run and what they do.
struct WorkerStatus {
    int count = 0;       // workers counted in and not yet out, never below 0
    std::string summary; // "" when count is 0; else the texts with their numbers, or "N active"

    friend bool operator==(const WorkerStatus&, const WorkerStatus&) = default;
};

// The registry through which every background worker of the photo browser counts itself in and
// out, with at most one activity text per thread. One plain lock guards it, held only while it
// is read or changed. Safe from any thread.
class WorkerRegistry {
public:
    // Counts the calling thread's worker in; a non-empty `activity` becomes the thread's text,
    // replacing an earlier one.
    void start(const std::string& activity);

    // Counts the calling thread's worker out (never below 0) and drops the thread's text.
    void end();

    // Sets the calling thread's text to `activity` ("" drops it) without counting anything.
    void update_activity(const std::string& activity);

    // Returns a consistent snapshot: the count and the summary, the distinct texts in code-point
    // order, each followed by " (N)" when N threads carry it, joined by ", "; "N active" when
    // workers run but none has a text.
    [[nodiscard]] WorkerStatus snapshot() const;

private:
    mutable std::mutex lock_;                              // `_worker_lock`
    int active_workers_ = 0;                               // `_active_workers`
    std::map<std::thread::id, std::string> activities_;    // `_worker_activities`
};

} // namespace vistaro
