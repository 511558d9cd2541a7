/*
 * Answers the server's host calls in tests and keeps a text of each recorded one in a
 * mutex-guarded list. Most calls go through record(), which can throw after storing the text,
 * while the worker start and end go straight to append(). Each append wakes wait_for_calls(), so a
 * test thread can wait for a call made on a server thread and then read the list.
 */
#include "vistaro/server/tests/recording_host.hpp"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

namespace vistaro_test {

std::vector<std::string> RecordingHost::calls() const
{
    const std::lock_guard held{lock_};
    return calls_;
}

// Filters the copy that calls() returns, so the lock is not held meanwhile and the call order is
// kept.
std::vector<std::string> RecordingHost::calls_of(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (auto& call : calls())
        if (call.starts_with(prefix))
            found.push_back(call);
    return found;
}

// Matching is by prefix: "set_rating(1" also counts "set_rating(12, 3)". The predicate runs with
// the lock held and must read calls_ directly, since calls() would lock the same mutex again.
bool RecordingHost::wait_for_calls(const std::string& prefix, std::size_t count) const
{
    std::unique_lock held{lock_};
    return changed_.wait_for(held, std::chrono::seconds{10}, [&] {
        std::size_t found = 0;
        for (const auto& call : calls_)
            found += call.starts_with(prefix) ? 1 : 0;
        return found >= count;
    });
}

void RecordingHost::append(std::string call)
{
    {
        const std::lock_guard held{lock_};
        calls_.push_back(std::move(call));
    }
    // Notifies after the lock is released, so a woken waiter can take it at once.
    changed_.notify_all();
}

void RecordingHost::record(std::string call)
{
    // Stored before the throw, so a test sees failed calls as well. The flag is read without the
    // lock; set it before sending requests.
    append(call);
    if (fail)
        throw std::runtime_error{"host failure in " + call};
}

void RecordingHost::_worker_start(std::string_view activity)
{
    // Bypasses record(), so setting fail leaves the worker count intact.
    append(fmt::format("_worker_start({})", activity));
}

void RecordingHost::_worker_end()
{
    append("_worker_end()");
}

bool RecordingHost::set_rating(long long idx, long long rating)
{
    record(fmt::format("set_rating({}, {})", idx, rating));
    return flag;
}

RecordingHost::Json RecordingHost::get_image_info(long long idx)
{
    // Recorded first: with fail set, info is never run.
    record(fmt::format("get_image_info({})", idx));
    return info(idx);
}

bool RecordingHost::toggle_skip_ai(long long idx, bool skip)
{
    record(fmt::format("toggle_skip_ai({}, {})", idx, skip));
    return flag;
}

bool RecordingHost::check_skip_ai(long long idx)
{
    record(fmt::format("check_skip_ai({})", idx));
    return flag;
}

RecordingHost::Json RecordingHost::start_ai_analysis(long long idx)
{
    record(fmt::format("start_ai_analysis({})", idx));
    return result;
}

RecordingHost::Json RecordingHost::poll_ai_result(long long idx)
{
    record(fmt::format("poll_ai_result({})", idx));
    return result;
}

RecordingHost::Json RecordingHost::run_geocode(long long idx)
{
    record(fmt::format("run_geocode({})", idx));
    return result;
}

RecordingHost::Json RecordingHost::get_custom_pois()
{
    record("get_custom_pois()");
    return Json::array({Json{{"name", "Café"}, {"lat", 1.5}, {"lon", 2.0}}});
}

RecordingHost::Json RecordingHost::save_viewer_fields(long long idx, Json& data)
{
    // dump() writes compact JSON in insertion order, for example save_viewer_fields(3, {"a":1}).
    record(fmt::format("save_viewer_fields({}, {})", idx, data.dump()));
    return result;
}

RecordingHost::Json RecordingHost::save_poi_for_image(long long idx, const std::string& poi_name)
{
    record(fmt::format("save_poi_for_image({}, {})", idx, poi_name));
    return result;
}

void RecordingHost::close_viewer_windows()
{
    record("close_viewer_windows()");
}

} // namespace vistaro_test
