#include "suite/busy_retry.hpp"

#include "suite/sqlite_database.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace suite {

namespace {

using Clock = std::chrono::steady_clock;

// The first pause between two tries, and the longest.
constexpr std::chrono::milliseconds FIRST_PAUSE{2};
constexpr std::chrono::milliseconds LONGEST_PAUSE{50};

// Returns whether the failure being handled is SQLite's "database is locked" (any of its
// extended codes). Call inside a catch block only.
bool locked_by_another() noexcept
{
    try {
        throw;
    } catch (const SQLite::Exception& error) {
        return (error.getErrorCode() & 0xff) == SQLITE_BUSY;
    } catch (...) {
        return false;
    }
}

} // namespace

void retry_while_busy(const std::function<void()>& step)
{
    const auto give_up = Clock::now() + std::chrono::milliseconds{SQLITE_BUSY_TIMEOUT_MS};
    std::chrono::milliseconds pause = FIRST_PAUSE;
    while (true) {
        try {
            step();
            return;
        } catch (...) {
            if (!locked_by_another() || Clock::now() >= give_up) {
                throw;
            }
        }
        std::this_thread::sleep_until(std::min(Clock::now() + pause, give_up));
        pause = std::min(pause * 2, LONGEST_PAUSE);
    }
}

} // namespace suite
