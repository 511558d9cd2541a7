/*
 * Stands in for the page: evaluate() and call() both pass through record(), which stores the
 * script text and returns a future for its outcome. The outcome is settled at once or, for a call
 * while calls are held, kept as a promise until take_oldest_call() or hold_calls(false) settles
 * it. One mutex guards this state, and a new script wakes wait_for(). The free functions pick
 * calls out of recorded text and parse their arguments.
 */
#include "vistaro/host/tests/recording_page_window.hpp"

#include "webview/script_literal.hpp"

#include <algorithm>
#include <string_view>

namespace vistaro::testing {

std::future<std::optional<std::string>> RecordingPageWindow::evaluate(std::string script)
{
    return record(std::move(script), false);
}

std::future<std::optional<std::string>> RecordingPageWindow::call(std::string_view function,
                                                                  const std::vector<nlohmann::ordered_json>& args)
{
    return record(webview::script_call(function, args), true);
}

std::future<std::optional<std::string>> RecordingPageWindow::record(std::string script, bool is_call)
{
    std::promise<std::optional<std::string>> outcome;
    // Taken first, because the promise may be moved into held_ below and then has no state left.
    auto future = outcome.get_future();
    {
        const std::lock_guard held{lock_};
        scripts_.push_back(std::move(script));
        if (is_call && holding_) {
            held_.push_back(std::move(outcome));
            most_held_ = std::max(most_held_, held_.size());
        } else {
            // The error text reaches only outcomes settled here; a held call later ends with
            // nullopt even while failing_ is set.
            outcome.set_value(failing_ ? std::optional<std::string>{"the page is not ready"} : std::nullopt);
        }
    }
    added_.notify_all();
    return future;
}

void RecordingPageWindow::hold_calls(bool hold)
{
    const std::lock_guard held{lock_};
    holding_ = hold;
    if (!hold) {
        for (auto& promise : held_) {
            promise.set_value(std::nullopt);
        }
        // A promise can be set only once, so a second release must not find these again.
        held_.clear();
    }
}

void RecordingPageWindow::take_oldest_call()
{
    const std::lock_guard held{lock_};
    if (!held_.empty()) {
        held_.front().set_value(std::nullopt);
        held_.erase(held_.begin());
    }
}

std::size_t RecordingPageWindow::most_held_calls() const
{
    const std::lock_guard held{lock_};
    return most_held_;
}

std::vector<std::string> RecordingPageWindow::scripts() const
{
    const std::lock_guard held{lock_};
    return scripts_;
}

bool RecordingPageWindow::wait_for(const std::function<bool(const std::string&)>& wanted,
                                   std::chrono::milliseconds limit) const
{
    std::unique_lock held{lock_};
    // Kept across wake-ups, so no script is tested twice in one wait. `wanted` runs with lock_
    // held and must not call this window's methods.
    std::size_t seen = 0;
    return added_.wait_for(held, limit, [&] {
        for (; seen < scripts_.size(); ++seen) {
            if (wanted(scripts_[seen])) {
                return true;
            }
        }
        return false;
    });
}

void RecordingPageWindow::set_failing(bool failing)
{
    const std::lock_guard held{lock_};
    failing_ = failing;
}

std::vector<std::string> calls_of(const std::vector<std::string>& scripts, const std::string& function)
{
    std::vector<std::string> calls;
    for (const auto& script : scripts) {
        if (script.starts_with(function + "(")) {
            calls.push_back(script);
        }
    }
    return calls;
}

nlohmann::ordered_json call_arguments(const std::string& script)
{
    const auto open = script.find('(');
    // The last parenthesis ends the call, so f("a)", 2) yields ["a)", 2], and f() yields an empty
    // array.
    const auto close = script.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return nullptr;
    }
    return nlohmann::ordered_json::parse("[" + script.substr(open + 1, close - open - 1) + "]");
}

} // namespace vistaro::testing
