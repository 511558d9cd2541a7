#pragma once

#include "ortelo/core/startup.hpp"
#include "suite/http/http_client.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace web_test {

// A clock the test moves by hand; its sleeps only move it on and are recorded.
class FakeClock {
public:
    // Returns the current time in seconds.
    [[nodiscard]] double now() const { return now_.load(); }
    // Moves the clock on by `seconds`.
    void advance(double seconds) { now_.store(now_.load() + seconds); }
    // Records a sleep and moves the clock on by it.
    void sleep(std::chrono::milliseconds duration)
    {
        {
            const std::lock_guard lock{mutex_};
            sleeps_.push_back(duration);
        }
        advance(std::chrono::duration<double>(duration).count());
    }
    // Returns the sleeps so far.
    [[nodiscard]] std::vector<std::chrono::milliseconds> sleeps() const
    {
        const std::lock_guard lock{mutex_};
        return sleeps_;
    }

private:
    std::atomic<double> now_{1'800'000'000.0};
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

// Collects status lines from any thread.
class Lines {
public:
    // Returns a callback that appends to this collection.
    [[nodiscard]] std::function<void(const std::string&)> callback()
    {
        return [this](const std::string& line) {
            const std::lock_guard lock{mutex_};
            lines_.push_back(line);
        };
    }
    // Returns the lines so far.
    [[nodiscard]] std::vector<std::string> all() const
    {
        const std::lock_guard lock{mutex_};
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A fresh data folder with Ortelo started (default settings, run log); this thread's kept
// connections are closed at the end so fake services stop at once.
class WebServiceTest : public ::testing::Test {
protected:
    WebServiceTest() : log_file_(ortelo::start_up()) {}
    void TearDown() override { suite::http_close_connections(); }

    // Returns the run log's text so far.
    [[nodiscard]] std::string log_text() const
    {
        std::ifstream in{log_file_, std::ios::binary};
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Returns how often `line` occurs in the run log.
    [[nodiscard]] int log_count(const std::string& line) const
    {
        const std::string text = log_text();
        int count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++count;
        }
        return count;
    }

    testing_kit::TempDataFolder data_;
    std::filesystem::path log_file_;
};

} // namespace web_test
