#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tagmend {

// The two bars of the cache tab, each with its count label.
enum class CacheBar { metadata, thumbnails };

// The cache tab as its actions see it. The actions run on a worker thread and change the tab only
// through post; every other member runs on the Tk thread, inside a posted step. The window
// implements it over its widgets; a benchmark or test puts its own in its place.
class CacheTabView {
public:
    virtual ~CacheTabView() = default;

    // From any thread: queues `step` to run on the Tk thread as one update, after the steps
    // posted before it; a step posted after the tab has gone is dropped.
    virtual void post(std::function<void()> step) = 0;
    // Replaces the status line.
    virtual void set_status(const std::string& text) = 0;
    // Sets a bar's value and/or maximum (nothing: unchanged).
    virtual void set_bar(CacheBar bar, std::optional<double> value, std::optional<double> maximum) = 0;
    // Replaces a bar's count label.
    virtual void set_count(CacheBar bar, const std::string& text) = 0;
    // Appends a line to the tab's log with `tag` ("ok", "err", "warn", "dim", "bold" or "" for none).
    virtual void log(const std::string& text, const std::string& tag) = 0;
    // The action's last step: Start enabled again, Pause and Quit hidden.
    virtual void finish() = 0;
};

} // namespace tagmend
