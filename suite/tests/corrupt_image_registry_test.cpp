#include "suite/corrupt_image_registry.hpp"

#include "testing/damaged_database.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One row of the table as text.
struct Row {
    std::string filepath;
    std::string detection_date;
    std::optional<int64_t> file_size;
    int acknowledged = 0;
};

// Returns the rows in insertion order.
std::vector<Row> rows(const fs::path& db_file)
{
    SQLite::Database db{db_file.string(), SQLite::OPEN_READONLY};
    SQLite::Statement query{db, "SELECT filepath, detection_date, file_size, acknowledged FROM corrupt_images "
                                "ORDER BY rowid"};
    std::vector<Row> found;
    while (query.executeStep()) {
        Row row{query.getColumn(0).getString(), query.getColumn(1).getString(), std::nullopt,
                query.getColumn(3).getInt()};
        if (!query.getColumn(2).isNull()) {
            row.file_size = query.getColumn(2).getInt64();
        }
        found.push_back(row);
    }
    return found;
}

// Writes `size` bytes to a new file.
void write_file(const fs::path& file, std::size_t size)
{
    std::ofstream{file, std::ios::binary} << std::string(size, 'x');
}

class CorruptImageRegistryTest : public ::testing::Test {
protected:
    testing_kit::TempFolder folder_;
    fs::path db_file_ = folder_.path() / "data" / "corrupt_images.db";
};

TEST_F(CorruptImageRegistryTest, KeepsTheFirstRecordingOfAPathAndTellsSpellingsApart)
{
    suite::CorruptImageRegistry registry{[this] { return db_file_; }};
    registry.start_writer();
    registry.start_writer();
    const auto photo = folder_.path() / "broken.jpg";
    write_file(photo, 10);
    registry.flag(photo.string());
    ASSERT_TRUE(registry.wait_until_idle(10s));
    write_file(photo, 99);
    registry.flag(photo.string());
    registry.flag((folder_.path() / "." / "broken.jpg").string());
    registry.flag((folder_.path() / "gone.jpg").string());
    ASSERT_TRUE(registry.wait_until_idle(10s));

    const auto found = rows(db_file_);
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].filepath, photo.string());
    EXPECT_EQ(found[0].file_size, 10);
    EXPECT_EQ(found[0].acknowledged, 0);
    EXPECT_EQ(found[0].detection_date.size(), 19U); // "YYYY-MM-DD HH:MM:SS"
    EXPECT_EQ(found[1].filepath, (folder_.path() / "." / "broken.jpg").string());
    EXPECT_EQ(found[2].filepath, (folder_.path() / "gone.jpg").string());
    EXPECT_FALSE(found[2].file_size.has_value());

    SQLite::Database db{db_file_.string(), SQLite::OPEN_READONLY};
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

TEST_F(CorruptImageRegistryTest, ABurstReturnsAtOnceAndIsWrittenInOrder)
{
    suite::CorruptImageRegistry registry{[this] { return db_file_; }};
    // Flags queue up before the writer runs.
    for (int i = 0; i < 300; ++i) {
        registry.flag("/photos/" + std::to_string(i) + ".jpg");
    }
    EXPECT_FALSE(fs::exists(db_file_));
    registry.start_writer();
    ASSERT_TRUE(registry.wait_until_idle(30s));
    const auto found = rows(db_file_);
    ASSERT_EQ(found.size(), 300U);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(found[static_cast<std::size_t>(i)].filepath, "/photos/" + std::to_string(i) + ".jpg");
    }
}

TEST_F(CorruptImageRegistryTest, AStoreThatCannotOpenHoldsThePathTellsWhyAndTheNextPathBringsItAlong)
{
    const fs::path blocker = folder_.path() / "not-a-folder";
    write_file(blocker, 1);
    std::mutex target_lock;
    fs::path target = blocker / "corrupt_images.db";
    suite::CorruptImageRegistry registry{[&] {
        const std::lock_guard lock{target_lock};
        return target;
    }};
    std::vector<std::string> told;
    registry.set_failure_sink([&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& what) {
            const std::lock_guard lock{target_lock};
            told.emplace_back(what.what());
        }
    });
    registry.start_writer();
    registry.flag("/photos/held.jpg");
    ASSERT_TRUE(registry.wait_until_idle(10s));
    {
        const std::lock_guard lock{target_lock};
        ASSERT_EQ(told.size(), 1U);
        EXPECT_NE(told[0].find(blocker.string()), std::string::npos) << told[0];
        target = db_file_;
    }
    // A path whose size cannot be had (a folder) is dropped, and tells nothing.
    const fs::path unreadable = folder_.path() / "a-folder.jpg";
    fs::create_directories(unreadable);
    registry.flag(unreadable.string());
    registry.flag("/photos/next.jpg");
    ASSERT_TRUE(registry.wait_until_idle(10s));
    const auto found = rows(db_file_);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].filepath, "/photos/held.jpg");
    EXPECT_EQ(found[1].filepath, "/photos/next.jpg");
    const std::lock_guard lock{target_lock};
    EXPECT_EQ(told.size(), 1U);
}

TEST_F(CorruptImageRegistryTest, PathsHeldWhileAnotherProgramLocksTheFileAreWrittenSoonAfterItLetsGo)
{
    suite::CorruptImageStore{db_file_}.add("/photos/first.jpg", std::nullopt);
    suite::CorruptImageRegistry registry{[this] { return db_file_; }};
    std::atomic<int> told{0};
    registry.set_failure_sink([&](const std::exception_ptr&) { ++told; });
    registry.start_writer();
    {
        const testing_kit::DatabaseHold other_program{db_file_};
        registry.flag("/photos/held-1.jpg");
        registry.flag("/photos/held-2.jpg");
        ASSERT_TRUE(registry.wait_until_idle(60s));
        EXPECT_GE(told.load(), 1);
    }
    // No path is flagged after the lock goes: the held ones come in by themselves, in order.
    std::vector<Row> found;
    for (int i = 0; i < 300 && found.size() < 3; ++i) {
        std::this_thread::sleep_for(100ms);
        found = rows(db_file_);
    }
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[1].filepath, "/photos/held-1.jpg");
    EXPECT_EQ(found[2].filepath, "/photos/held-2.jpg");
    EXPECT_EQ(told.load(), 2) << "each path flagged while locked is told once, the tries in between not";
}

TEST_F(CorruptImageRegistryTest, AListDamagedInsideItsPagesIsSetAsideByTheStatementThatFindsItAndMadeAnew)
{
    {
        suite::CorruptImageStore store{db_file_};
        for (int i = 0; i < 400; ++i) {
            store.add("/photos/" + std::string(40, 'x') + std::to_string(i) + ".jpg", 1000);
        }
    }
    const std::string damaged = testing_kit::write_damaged_database(db_file_, testing_kit::Damage::inside);
    std::vector<fs::path> told;
    suite::CorruptImageStore store{db_file_, [&](const fs::path& kept) { told.push_back(kept); }};
    ASSERT_FALSE(store.set_aside()) << "the file opens: its damage lies past its first pages";

    // The listing reads every row and meets the damage: it runs again on the new, empty file.
    int runs = 0;
    std::size_t listed = 0;
    store.use_connection([&](SQLite::Database& db) {
        ++runs;
        listed = 0;
        SQLite::Statement query{db, "SELECT filepath, detection_date, file_size FROM corrupt_images "
                                    "ORDER BY detection_date DESC"};
        while (query.executeStep()) {
            ++listed;
        }
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(listed, 0U);
    ASSERT_EQ(told.size(), 1U);
    EXPECT_EQ(told[0].filename().string().rfind("corrupt_images.db.damaged-", 0), 0U) << told[0];
    EXPECT_EQ(testing_kit::read_file(told[0]), damaged) << "the damaged copy keeps its bytes";

    store.add("/photos/new.jpg", std::nullopt);
    const auto found = rows(db_file_);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].filepath, "/photos/new.jpg");
    EXPECT_EQ(told.size(), 1U) << "told once";
}

TEST_F(CorruptImageRegistryTest, UsesATableMadeByTheOtherProgramAsFound)
{
    {
        fs::create_directories(db_file_.parent_path());
        SQLite::Database db{db_file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
        db.exec("CREATE TABLE corrupt_images (filepath TEXT PRIMARY KEY, detection_date TEXT NOT NULL, "
                "file_size INTEGER, acknowledged INTEGER DEFAULT 0)");
        db.exec("INSERT INTO corrupt_images VALUES ('/photos/a.jpg', '2020-01-02 03:04:05', 5, 1)");
    }
    suite::CorruptImageStore store{db_file_};
    store.add("/photos/a.jpg", 77);
    store.add("/photos/b.jpg", std::nullopt);
    const auto found = rows(db_file_);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].detection_date, "2020-01-02 03:04:05");
    EXPECT_EQ(found[0].file_size, 5);
    EXPECT_EQ(found[0].acknowledged, 1);
    EXPECT_EQ(found[1].filepath, "/photos/b.jpg");
}

} // namespace
