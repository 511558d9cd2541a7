#include "suite/corrupt_image_registry.hpp"

#include "suite/busy_retry.hpp"
#include "suite/cache_file.hpp"
#include "suite/database_file_error.hpp"
#include "suite/sqlite_database.hpp"
#include "suite/table_layout.hpp"

#include <SQLiteCpp/Statement.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace suite {

std::string corrupt_list_set_aside_notice(const std::filesystem::path& file, const std::filesystem::path& kept)
{
    return set_aside_notice("list of damaged photos", file, kept) + " Photos found damaged before are no longer listed.";
}

namespace {

// The columns of `corrupt_images`, in their places.
constexpr ColumnRule CORRUPT_IMAGES_COLUMNS[] = {{"filepath", 1}, {"detection_date"}, {"file_size"}, {"acknowledged"}};

// How long the writer waits for a new path before it tries the paths it holds again.
constexpr std::chrono::seconds HELD_RETRY{2};

} // namespace

CorruptImageStore::CorruptImageStore(const std::filesystem::path& file, SetAsideSink told)
    : file_{file}, told_{std::move(told)}
{
    set_aside_ = open_cache_file(file_, [this] { open_file(); });
}

void CorruptImageStore::open_file()
{
    try {
        retry_while_busy([this] {
            db_.reset();
            db_.emplace(open_database(file_, true));
            identity_ = cache_file_identity(file_);
            db_->exec("CREATE TABLE IF NOT EXISTS corrupt_images ("
                      "filepath TEXT PRIMARY KEY, "
                      "detection_date TEXT NOT NULL, "
                      "file_size INTEGER, "
                      "acknowledged INTEGER DEFAULT 0)");
            require_columns(*db_, "corrupt_images", CORRUPT_IMAGES_COLUMNS);
        });
    } catch (...) {
        db_.reset();
        throw;
    }
}

SQLite::Database& CorruptImageStore::connection()
{
    if (!db_) {
        throw DatabaseFileError{file_, DatabaseFault::other, "no new file could be made after the damaged one"};
    }
    return *db_;
}

void CorruptImageStore::add(const std::string& filepath, std::optional<std::uintmax_t> file_size)
{
    use_connection([&](SQLite::Database& db) {
        SQLite::Statement insert{db, "INSERT OR IGNORE INTO corrupt_images (filepath, detection_date, file_size) "
                                     "VALUES (?, datetime('now'), ?)"};
        insert.bind(1, filepath);
        if (file_size) {
            insert.bind(2, static_cast<int64_t>(*file_size));
        } else {
            insert.bind(2);
        }
        insert.exec();
    });
}

void CorruptImageStore::use_connection(const std::function<void(SQLite::Database&)>& work)
{
    std::unique_lock held{lock_};
    if (!db_) {
        open_file();
    }
    run_renewing_cache(
        held, [&] { work(*db_); },
        [this](const std::string& why, std::optional<std::filesystem::path>& kept) {
            renew_damaged_cache(file_, identity_, why, [this] { db_.reset(); }, [this] { open_file(); }, kept);
        },
        told_);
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
    std::function<void(const std::string&)> sink;  // told of a damaged file set aside; may be empty
    std::optional<std::string> pending;             // a notice that came before the sink
    std::function<void(const std::exception_ptr&)> failure_sink; // told of a path not taken; may be empty
    // Paths the store did not take yet, with their sizes, oldest first. Writer thread only.
    std::deque<std::pair<std::string, std::optional<std::uintmax_t>>> held;

    // Hands a notice to the sink, or keeps it until there is one.
    void tell(std::string notice)
    {
        std::function<void(const std::string&)> to;
        {
            const std::lock_guard lock{mutex};
            if (!sink) {
                pending = std::move(notice);
                return;
            }
            to = sink;
        }
        to(notice);
    }

    // Tells the failure sink about the exception being handled. Call inside a catch block only.
    void tell_failure() noexcept
    {
        try {
            std::function<void(const std::exception_ptr&)> to;
            {
                const std::lock_guard lock{mutex};
                to = failure_sink;
            }
            if (to) {
                to(std::current_exception());
            }
        } catch (...) {
            // Nobody could be told; the path stays held.
        }
    }

    // Records one path: its size when the file exists (a file that cannot be examined drops the
    // path), then the rows of every held path and this one, in order.
    void record(const std::string& filepath) noexcept
    {
        try {
            std::optional<std::uintmax_t> size;
            std::error_code error;
            const std::filesystem::path path{filepath};
            if (std::filesystem::exists(path, error)) {
                size = std::filesystem::file_size(path); // throws when it cannot be read: dropped
            }
            held.emplace_back(filepath, size);
        } catch (...) {
            return;
        }
        write_held(true);
    }

    // Writes the rows of the held paths, in order, until the store refuses one: that one and those
    // after it stay held, and the refusal is told when `tell` is set.
    void write_held(bool tell) noexcept
    {
        while (!held.empty()) {
            try {
                store().add(held.front().first, held.front().second);
                held.pop_front();
            } catch (...) {
                if (tell) {
                    tell_failure();
                }
                return;
            }
        }
    }

    // The writer thread's body: takes paths in order, forever. While paths are held it tries them
    // again every HELD_RETRY without a new path, telling nothing more (their failure was told).
    void run() noexcept
    {
        while (true) {
            std::string filepath;
            {
                std::unique_lock lock{mutex};
                const auto queued = [this] { return !queue.empty(); };
                if (held.empty()) {
                    wake.wait(lock, queued);
                } else if (!wake.wait_for(lock, HELD_RETRY, queued)) {
                    lock.unlock();
                    write_held(false);
                    continue;
                }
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
    // The function belongs to the shared state, which outlives every call of it.
    shared_->store = [db_file = std::move(db_file), opened = std::make_shared<std::unique_ptr<CorruptImageStore>>(),
                      shared = shared_.get()]() -> CorruptImageStore& {
        if (!*opened) {
            const std::filesystem::path file = db_file();
            *opened = std::make_unique<CorruptImageStore>(file, [shared, file](const std::filesystem::path& kept) {
                shared->tell(corrupt_list_set_aside_notice(file, kept));
            });
            if (const auto& kept = (*opened)->set_aside()) {
                shared->tell(corrupt_list_set_aside_notice(file, *kept));
            }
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

void CorruptImageRegistry::set_notice_sink(std::function<void(const std::string& notice)> sink)
{
    std::optional<std::string> pending;
    {
        const std::lock_guard lock{shared_->mutex};
        shared_->sink = std::move(sink);
        if (shared_->sink) {
            pending.swap(shared_->pending);
        }
        if (!pending) {
            return;
        }
        sink = shared_->sink;
    }
    sink(*pending);
}

void CorruptImageRegistry::set_failure_sink(std::function<void(const std::exception_ptr& error)> sink)
{
    const std::lock_guard lock{shared_->mutex};
    shared_->failure_sink = std::move(sink);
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
