#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ortelo/pipeline/ai_handover.hpp"

namespace ortelo::ui {

// What a user skip did to the pool.
enum class SkipOutcome {
    already_skipped,  // the photo was skipped before: nothing changed
    counted,          // skipped now and counted as done
    not_counted,      // skipped now; the photo had already been counted (a duplicate path)
};

// The AI phase's shared task list: which photos are free, claimed or skipped, which have been
// counted as done, and the request times of the analysed ones. A photo is known by its path text
// unchanged; two tasks with the same path are one photo. Every member takes the pool's one lock
// (never held across a wait, a request, ExifTool or a widget), so any thread may call it.
//
// A claim that is given back makes its photo free again and moves the scan start back to it, so
// it is offered before any later task and counts as not distributed.
class AiTaskPool {
public:
    // A pool over `tasks` in the order given; every photo free.
    explicit AiTaskPool(std::vector<AiTask> tasks);

    AiTaskPool(const AiTaskPool&) = delete;
    AiTaskPool& operator=(const AiTaskPool&) = delete;

    // Claims and returns the first task from the scan start on that is neither skipped, nor
    // claimed, nor in `exclude`; the scan start moves past it only when it was the first one.
    // Returns nothing when no task qualifies.
    [[nodiscard]] std::optional<AiTask> claim_next_excluding(const std::set<std::string>& exclude);

    // Returns whether no free task is left from the scan start on (exclusions play no part).
    [[nodiscard]] bool all_tasks_distributed() const;

    // Gives the claim of `filepath` back: the photo is free again (unless skipped) and the scan
    // start moves back to its first task. Raises the release count.
    void release(const std::string& filepath);

    // Marks `filepath` skipped by the user (and claimed); counts it as done unless it was already.
    [[nodiscard]] SkipOutcome skip(const std::string& filepath);

    // Returns whether the user skipped `filepath`.
    [[nodiscard]] bool is_skipped(const std::string& filepath) const;

    // Returns whether `filepath` is neither claimed nor skipped.
    [[nodiscard]] bool is_free(const std::string& filepath) const;

    // Counts `filepath` as done; returns false (and changes nothing) when it was counted already.
    [[nodiscard]] bool count_outcome(const std::string& filepath);

    // Appends the request time of one photo reported "ok" (seconds).
    void add_timing(double seconds);

    // Returns the average request time in seconds, or nothing before the first one.
    [[nodiscard]] std::optional<double> average_timing() const;

    // Returns the tasks in the order given; they never change, so any thread may read them.
    [[nodiscard]] const std::vector<AiTask>& tasks() const noexcept { return tasks_; }

    // Returns the number of tasks given (duplicates included).
    [[nodiscard]] std::size_t task_count() const noexcept { return tasks_.size(); }

    // Returns the number of distinct photos among the tasks.
    [[nodiscard]] std::size_t photo_count() const noexcept { return photo_count_; }

    // Returns the index at which every scan begins.
    [[nodiscard]] std::size_t next_index() const;

    // Returns how many claims have been given back so far; a change tells the window that a
    // photo became free.
    [[nodiscard]] std::uint64_t release_count() const;

private:
    const std::vector<AiTask> tasks_;   // never changes
    std::size_t photo_count_ = 0;       // distinct path texts in tasks_
    mutable std::mutex task_lock_;      // guards everything below
    std::size_t next_idx_ = 0;          // where every scan begins
    std::set<std::string> skip_set_;    // photos the user skipped
    std::set<std::string> claimed_set_; // photos handed out or skipped
    std::set<std::string> counted_set_; // photos counted as done (outcome or skip)
    std::vector<double> timing_;        // seconds per photo reported "ok"
    std::uint64_t releases_ = 0;        // claims given back so far
};

} // namespace ortelo::ui
