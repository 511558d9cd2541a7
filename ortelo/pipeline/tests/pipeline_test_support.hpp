#pragma once

#include "ortelo/pipeline/poi_handover.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pipeline_test {

constexpr double METRES_PER_DEGREE_LAT = 111194.92664455874;  // haversine's degree along a meridian

// Returns the latitude `metres` north of `lat` along a meridian.
inline double north(double lat, double metres)
{
    return lat + metres / METRES_PER_DEGREE_LAT;
}

// Collects on-screen log lines from any thread.
class LogLines {
public:
    // Records one line.
    void add(const std::string& level, const std::string& message)
    {
        const std::lock_guard lock{mutex_};
        lines_.emplace_back(level, message);
    }
    // Forgets every line.
    void clear()
    {
        const std::lock_guard lock{mutex_};
        lines_.clear();
    }
    // Returns the lines so far as (level, message).
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> all() const
    {
        const std::lock_guard lock{mutex_};
        return lines_;
    }
    // Returns whether (level, message) was logged.
    [[nodiscard]] bool has(const std::string& level, const std::string& message) const
    {
        const std::lock_guard lock{mutex_};
        for (const auto& line : lines_) {
            if (line.first == level && line.second == message) {
                return true;
            }
        }
        return false;
    }
    // Returns how many lines have this message, at any level.
    [[nodiscard]] int count(const std::string& message) const
    {
        const std::lock_guard lock{mutex_};
        int n = 0;
        for (const auto& line : lines_) {
            n += line.second == message ? 1 : 0;
        }
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> lines_;
};

} // namespace pipeline_test
