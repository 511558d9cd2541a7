#include "suite/corrupt_image_registry.hpp"

#include "suite/sqlite_database.hpp"

#include <SQLiteCpp/Statement.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace suite {

CorruptImageStore::CorruptImageStore(const std::filesystem::path& file) : db_{open_database(file, true)}
{
    db_.exec("CREATE TABLE IF NOT EXISTS corrupt_images ("
             "filepath TEXT PRIMARY KEY, "
             "detection_date TEXT NOT NULL, "
             "file_size INTEGER, "
             "acknowledged INTEGER DEFAULT 0)");
}

void CorruptImageStore::add(const std::string& filepath, std::optional<std::uintmax_t> file_size)
{
    const std::lock_guard guard{lock_};
    SQLite::Statement insert{db_, "INSERT OR IGNORE INTO corrupt_images (filepath, detection_date, file_size) "
                                  "VALUES (?, datetime('now'), ?)"};
    insert.bind(1, filepath);
    if (file_size) {
        insert.bind(2, static_cast<int64_t>(*file_size));
    } else {
        insert.bind(2);
    }
    insert.exec();
}

// The queue and its writer's state; kept alive by the registry and by the writer thread.
struct CorruptImageRegistry::Shared {
    std::function<CorruptImageStore&()> store;
    std::mutex mutex;
    std::condition_variable wake;          // a path was queued
    std::condition_variable idle; // a path was handled
    std::deque<std::string> queue;
    std::size_t flagged = 0;
    std::size_t handled = 0;
    bool started = false;

    // Records one path: its size when the file exists, then the row; any error drops the path.
    void record(const std::string& filepath) noexcept
    {
        try {
            std::optional<std::uintmax_t> size;
            std::error_code error;
            const std::filesystem::path path{filepath};
            if (std::filesystem::exists(path, error)) {
                size = std::filesystem::file_size(path); // throws when it cannot be read: dropped
            }
            store().add(filepath, size);
        } catch (...) {
            // Recording never reports: the path is lost, the next one tries again.
        }
    }

    // The writer thread's body: takes paths in order, forever.
    void run() noexcept
    {
        while (true) {
            std::string filepath;
            {
                std::unique_lock lock{mutex};
                wake.wait(lock, [this] { return !queue.empty(); });
                filepath = std::move(queue.front());
                queue.pop_front();
            }
            record(filepath);
            {
                const std::lock_guard lock{mutex};
                ++handled;
            }
            idle.notify_all();
        }
    }
};

CorruptImageRegistry::CorruptImageRegistry(std::function<std::filesystem::path()> db_file)
    : shared_{std::make_shared<Shared>()}
{
    // Opened by the writer thread on its first path, and kept; only that thread touches it.
    shared_->store = [db_file = std::move(db_file),
                      opened = std::make_shared<std::unique_ptr<CorruptImageStore>>()]() -> CorruptImageStore& {
        if (!*opened) {
            *opened = std::make_unique<CorruptImageStore>(db_file());
        }
        return **opened;
    };
}

CorruptImageRegistry::CorruptImageRegistry(std::function<CorruptImageStore&()> store)
    : shared_{std::make_shared<Shared>()}
{
    shared_->store = std::move(store);
}

void CorruptImageRegistry::start_writer()
{
    {
        const std::lock_guard lock{shared_->mutex};
        if (shared_->started) {
            return;
        }
        shared_->started = true;
    }
    std::thread{[shared = shared_] { shared->run(); }}.detach();
}

void CorruptImageRegistry::flag(std::string filepath) noexcept
{
    try {
        {
            const std::lock_guard lock{shared_->mutex};
            shared_->queue.push_back(std::move(filepath));
            ++shared_->flagged;
        }
        shared_->wake.notify_one();
    } catch (...) {
        // Out of memory: the path is lost, the caller goes on.
    }
}

bool CorruptImageRegistry::wait_until_idle(std::chrono::milliseconds limit) const
{
    std::unique_lock lock{shared_->mutex};
    return shared_->idle.wait_for(lock, limit, [this] { return shared_->handled == shared_->flagged; });
}

} // namespace suite
