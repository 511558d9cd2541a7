#pragma once

// A cache tab for tests of the cache actions: runs every posted step at once and keeps what it
// was told.
#include "tagmend/engine/cache_tab_view.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tagmend_testing {

using tagmend::CacheBar;

// The rule line that opens the closing lines.
inline std::string rule()
{
    std::string text = "\n";
    for (int i = 0; i < 40; ++i) {
        text += "─";
    }
    return text;
}

// A tab that runs every posted step at once, under one lock, and keeps what it was told.
class RecordingTab : public tagmend::CacheTabView {
public:
    void post(std::function<void()> step) override
    {
        const std::scoped_lock guard(mutex_);
        step();
    }
    void set_status(const std::string& text) override
    {
        status = text;
        statuses.push_back(text);
        if (on_status) {
            on_status(text);
        }
    }
    void set_bar(CacheBar bar, std::optional<double> value, std::optional<double> maximum) override
    {
        auto& b = bar == CacheBar::metadata ? meta_bar : thumb_bar;
        if (value) {
            b.first = *value;
        }
        if (maximum) {
            b.second = *maximum;
        }
    }
    void set_count(CacheBar bar, const std::string& text) override
    {
        (bar == CacheBar::metadata ? meta_count : thumb_count) = text;
        count_history.emplace_back(bar, text);
        if (on_count) {
            on_count(bar, text);
        }
    }
    void log(const std::string& text, const std::string& tag) override
    {
        lines.emplace_back(text, tag);
        if (on_log) {
            on_log(text);
        }
    }
    void finish() override { ++finished; }

    // Returns the log texts without tags.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            out.push_back(line.first);
        }
        return out;
    }

    std::string status;
    std::vector<std::string> statuses;
    std::pair<double, double> meta_bar{0, 100};
    std::pair<double, double> thumb_bar{0, 100};
    std::string meta_count;
    std::string thumb_count;
    std::vector<std::pair<std::string, std::string>> lines;
    int finished = 0;
    std::vector<std::pair<CacheBar, std::string>> count_history;  // every count label set, in order
    std::function<void(const std::string&)> on_status;            // runs inside the posted step
    std::function<void(CacheBar, const std::string&)> on_count;   // runs inside the posted step
    std::function<void(const std::string&)> on_log;               // runs inside the posted step

private:
    std::mutex mutex_;
};

} // namespace tagmend_testing
