/*
 * Counts running workers and keeps one activity text per thread, both under one lock, and
 * condenses them into a status on request. Texts are keyed by the calling thread, so a worker must
 * start, update and end on the same thread.
 */
#include "vistaro/host/worker_registry.hpp"

namespace vistaro {

void WorkerRegistry::start(const std::string& activity)
{
    const std::lock_guard held{lock_};
    ++active_workers_;
    if (!activity.empty()) {
        activities_[std::this_thread::get_id()] = activity;
    }
}

void WorkerRegistry::end()
{
    const std::lock_guard held{lock_};
    // An unmatched end leaves the count at 0 instead of negative.
    active_workers_ = active_workers_ > 0 ? active_workers_ - 1 : 0;
    activities_.erase(std::this_thread::get_id());
}

void WorkerRegistry::update_activity(const std::string& activity)
{
    const std::lock_guard held{lock_};
    if (activity.empty()) {
        activities_.erase(std::this_thread::get_id());
    } else {
        activities_[std::this_thread::get_id()] = activity;
    }
}

WorkerStatus WorkerRegistry::snapshot() const
{
    int count = 0;
    // Sorted by text, so two "Rating" and one "Geocoding" give "Geocoding, Rating (2)".
    std::map<std::string, int> tally;
    {
        const std::lock_guard held{lock_};
        count = active_workers_;
        for (const auto& [thread, text] : activities_) {
            ++tally[text];
        }
    }
    WorkerStatus status{count, {}};
    if (count == 0) {
        return status;
    }
    for (const auto& [text, number] : tally) {
        if (!status.summary.empty()) {
            status.summary += ", ";
        }
        status.summary += text;
        if (number > 1) {
            status.summary += " (" + std::to_string(number) + ")";
        }
    }
    // Workers without a text still count: three of them alone give "3 active".
    if (status.summary.empty()) {
        status.summary = std::to_string(count) + " active";
    }
    return status;
}

} // namespace vistaro
