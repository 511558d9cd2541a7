#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace testing_kit {

// Another program's connection in the middle of a write: it holds the write lock of `file` (an
// immediate transaction; others may still read) and lets it go, on a thread of its own, once a
// pause has passed, as a program that writes for a while does. A file that is missing is created
// empty, as the first program to open a new database leaves it while it sets it up.
class WriteLockHold {
public:
    // Opens `file`, takes its write lock and starts the thread that rolls back after `pause`.
    // Throws SQLite::Exception when the lock cannot be taken.
    WriteLockHold(const std::filesystem::path& file, std::chrono::milliseconds pause);
    WriteLockHold(const WriteLockHold&) = delete;
    WriteLockHold& operator=(const WriteLockHold&) = delete;
    // Lets the lock go at once when the pause has not passed yet, and joins the thread.
    ~WriteLockHold();

private:
    SQLite::Database db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread letting_go_;
};

} // namespace testing_kit
