#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace ortelo::ui {

// The countries (upper-case codes) whose offline-data download offer the user skipped since the
// program started. Shared by the main window and the run workers that make the offer, which may
// outlive the window: every call takes the lock.
class DeclinedCountries {
public:
    // Returns whether the code, upper-cased, was skipped.
    [[nodiscard]] bool contains(std::string_view country_code) const;
    // Remembers the code, upper-cased; it stays until the program ends.
    void add(std::string_view country_code);

private:
    mutable std::mutex mutex_;
    std::set<std::string> codes_;
};

} // namespace ortelo::ui
