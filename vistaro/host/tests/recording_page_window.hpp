#pragma once

#include "vistaro/host/page_window.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vistaro::testing {

// A main window that records every script and call queued for the page, in queue order, and answers each
// evaluation at once (with an error text while failing() is set). Tests wait on it for a script
// to arrive instead of sleeping. Safe from any thread.
class RecordingPageWindow final : public PageWindow {
public:
    // Records `script`; its future is ready at once.
    std::future<std::optional<std::string>> evaluate(std::string script) override;
    // Records the call as its script text `function(args...)`; its future is ready at once unless
    // calls are held.
    std::future<std::optional<std::string>> call(std::string_view function,
                                                 const std::vector<nlohmann::ordered_json>& args) override;

    // Returns every script queued so far, in order.
    [[nodiscard]] std::vector<std::string> scripts() const;

    // Waits until a queued script satisfies `wanted` (scripts already queued count); returns
    // whether one did before `limit`, which only keeps a broken test from hanging.
    bool wait_for(const std::function<bool(const std::string&)>& wanted,
                  std::chrono::milliseconds limit = std::chrono::minutes{2}) const;

    // Makes later evaluations fail with an error text (they are still recorded).
    void set_failing(bool failing);

    // While set, the futures of calls (not of scripts) stay unready, as of a page that has not
    // taken them yet; clearing it makes every held one ready.
    void hold_calls(bool hold);
    // Makes the oldest held call's future ready, as of a page that has taken it.
    void take_oldest_call();
    // Returns the most calls that were held at once.
    [[nodiscard]] std::size_t most_held_calls() const;

private:
    // Records `script` (a call's text when `is_call`); its future is ready at once unless it is a
    // call made while calls are held.
    std::future<std::optional<std::string>> record(std::string script, bool is_call);

    mutable std::mutex lock_;
    mutable std::condition_variable added_;
    std::vector<std::string> scripts_; // guarded by lock_
    bool failing_ = false;             // guarded by lock_
    bool holding_ = false;             // guarded by lock_
    std::vector<std::promise<std::optional<std::string>>> held_; // guarded by lock_
    std::size_t most_held_ = 0;        // guarded by lock_
};

// Returns the scripts that call page function `function`, in order.
[[nodiscard]] std::vector<std::string> calls_of(const std::vector<std::string>& scripts, const std::string& function);

// Returns the arguments of a call text "function(a, b, ...)" read back as one JSON array.
[[nodiscard]] nlohmann::ordered_json call_arguments(const std::string& script);

} // namespace vistaro::testing
