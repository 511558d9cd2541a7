#include "testing/write_lock_hold.hpp"

namespace testing_kit {

WriteLockHold::WriteLockHold(const std::filesystem::path& file, std::chrono::milliseconds pause)
    : db_{file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX}
{
    db_.exec("BEGIN IMMEDIATE");
    letting_go_ = std::thread{[this, pause] {
        {
            std::unique_lock lock{mutex_};
            wake_.wait_for(lock, pause, [this] { return ending_; });
        }
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
            // The connection closes with the object all the same.
        }
    }};
}

WriteLockHold::~WriteLockHold()
{
    {
        const std::lock_guard lock{mutex_};
        ending_ = true;
    }
    wake_.notify_all();
    letting_go_.join();
}

} // namespace testing_kit
