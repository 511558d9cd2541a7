#pragma once

#include <nlohmann/json.hpp>

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaro {

// The main window as the host sees it: the one way the host reaches the main page. The web-view
// layer runs the scripts on the GTK thread, in the order they were queued, in one queue with the
// bridge's replies; tests use a recording fake.
class PageWindow {
public:
    virtual ~PageWindow() = default;

    // Queues `script` for evaluation in the main page after every script queued before it and
    // returns at once, never waiting for the GTK thread (so it may be called under the host's
    // short locks). The future gives nothing once the script has run, or the error text of a
    // failed or dropped evaluation; a caller that needs the outcome may wait for it, but never
    // on the GTK thread. Throws only when the script cannot be queued at all.
    virtual std::future<std::optional<std::string>> evaluate(std::string script) = 0;

    // Queues a call of page function `function` with `args` in the same queue as evaluate(); the
    // values travel as data, not as script text, so a large value costs the page no script to
    // compile or keep. Returns and throws as evaluate().
    virtual std::future<std::optional<std::string>> call(std::string_view function,
                                                         const std::vector<nlohmann::ordered_json>& args) = 0;
};

} // namespace vistaro
