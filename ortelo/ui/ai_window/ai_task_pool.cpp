/*
 * Hands tasks to several threads so that a path is claimed by one of them at a time, and records
 * which photos are skipped or done. A claim scans from `next_idx_` and passes over paths in the
 * skip and claimed sets; `release` undoes a claim and moves the scan start back. Outcomes and
 * skips share `counted_set_`, so a photo counts once whichever comes first.
 */
#include "ortelo/ui/ai_window/ai_task_pool.hpp"

#include <numeric>

namespace ortelo::ui {

AiTaskPool::AiTaskPool(std::vector<AiTask> tasks) : tasks_(std::move(tasks))
{
    // The set merges equal paths: tasks a, b, a give a task count of 3 and a photo count of 2.
    std::set<std::string> paths;
    for (const auto& task : tasks_) {
        paths.insert(task.first);
    }
    photo_count_ = paths.size();
}

std::optional<AiTask> AiTaskPool::claim_next_excluding(const std::set<std::string>& exclude)
{
    const std::lock_guard lock(task_lock_);
    for (std::size_t i = next_idx_; i < tasks_.size(); ++i) {
        const std::string& path = tasks_[i].first;
        if (skip_set_.contains(path) || claimed_set_.contains(path) || exclude.contains(path)) {
            continue;
        }
        claimed_set_.insert(path);
        // With tasks a, b, c and a excluded, b is claimed at index 1 but the start stays at 0, so
        // a later scan still finds a. Moving the start past b would lose a.
        if (i == next_idx_) {
            next_idx_ = i + 1;
        }
        return tasks_[i];
    }
    return std::nullopt;
}

bool AiTaskPool::all_tasks_distributed() const
{
    const std::lock_guard lock(task_lock_);
    for (std::size_t i = next_idx_; i < tasks_.size(); ++i) {
        const std::string& path = tasks_[i].first;
        if (!skip_set_.contains(path) && !claimed_set_.contains(path)) {
            return false;
        }
    }
    return true;
}

void AiTaskPool::release(const std::string& filepath)
{
    const std::lock_guard lock(task_lock_);
    if (skip_set_.contains(filepath)) {
        return;  // a skip is final
    }
    claimed_set_.erase(filepath);
    // Only tasks before the scan start need a search, since later ones are still ahead of it. With
    // the start at 3, releasing task 1 sets it to 1; task 2, if still claimed, is passed over
    // through the claimed set.
    for (std::size_t i = 0; i < tasks_.size() && i < next_idx_; ++i) {
        if (tasks_[i].first == filepath) {
            next_idx_ = i;
            break;
        }
    }
    ++releases_;
}

SkipOutcome AiTaskPool::skip(const std::string& filepath)
{
    const std::lock_guard lock(task_lock_);
    if (!skip_set_.insert(filepath).second) {
        return SkipOutcome::already_skipped;
    }
    // This claim stays for good, because `release` returns early for a skipped path.
    claimed_set_.insert(filepath);
    return counted_set_.insert(filepath).second ? SkipOutcome::counted : SkipOutcome::not_counted;
}

bool AiTaskPool::is_skipped(const std::string& filepath) const
{
    const std::lock_guard lock(task_lock_);
    return skip_set_.contains(filepath);
}

bool AiTaskPool::is_free(const std::string& filepath) const
{
    const std::lock_guard lock(task_lock_);
    return !skip_set_.contains(filepath) && !claimed_set_.contains(filepath);
}

bool AiTaskPool::count_outcome(const std::string& filepath)
{
    const std::lock_guard lock(task_lock_);
    return counted_set_.insert(filepath).second;
}

void AiTaskPool::add_timing(double seconds)
{
    const std::lock_guard lock(task_lock_);
    timing_.push_back(seconds);
}

std::optional<double> AiTaskPool::average_timing() const
{
    const std::lock_guard lock(task_lock_);
    if (timing_.empty()) {
        return std::nullopt;
    }
    return std::accumulate(timing_.begin(), timing_.end(), 0.0) / static_cast<double>(timing_.size());
}

std::size_t AiTaskPool::next_index() const
{
    const std::lock_guard lock(task_lock_);
    return next_idx_;
}

std::uint64_t AiTaskPool::release_count() const
{
    const std::lock_guard lock(task_lock_);
    return releases_;
}

} // namespace ortelo::ui
