// The photo browser's corrupt-image store: one store for the registry's writer and the manager,
// made once when two threads ask first at once, tried again after a failure; flagged paths with
// and without a file, and a database that cannot be written (told once, its paths kept).
#include "vistaro/store/startup_values.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One row of corrupt_images.
struct Row {
    std::string date;
    std::optional<std::int64_t> size;
};

// Returns the rows of the store by path.
std::map<std::string, Row> rows(suite::CorruptImageStore& store)
{
    // Keyed by path, so the size of the result counts distinct paths.
    std::map<std::string, Row> found;
    // The store's lock is held until all rows are read, because the registry's writer thread uses
    // the same store.
    const std::lock_guard held{store.lock()};
    SQLite::Statement query{store.connection(), "SELECT filepath, detection_date, file_size FROM corrupt_images"};
    while (query.executeStep()) {
        Row row{query.getColumn(1).getString(), std::nullopt};
        if (!query.getColumn(2).isNull()) {
            row.size = query.getColumn(2).getInt64();
        }
        found.emplace(query.getColumn(0).getString(), row);
    }
    return found;
}

TEST(CorruptImageDB, TwoFirstCallsAtOnceGetOneStore)
{
    const testing_kit::TempFolder folder;
    // Repeated with a fresh holder and database file each round, since the race exists only on the
    // first get() and one round could miss it.
    for (int round = 0; round < 20; ++round) {
        vistaro::CorruptImageDB db{folder.path() / ("round" + std::to_string(round) + ".db")};
        // Both threads wait here until the other has arrived, so their first calls fall as close
        // together as possible.
        std::barrier start{2};
        suite::CorruptImageStore* first = nullptr;
        suite::CorruptImageStore* second = nullptr;
        std::thread a{[&] {
            start.arrive_and_wait();
            first = &db.get();
        }};
        std::thread b{[&] {
            start.arrive_and_wait();
            second = &db.get();
        }};
        a.join();
        b.join();
        EXPECT_EQ(first, second);
    }
}

TEST(CorruptImageDB, AFailedOpeningIsTriedAgain)
{
    const testing_kit::TempFolder folder;
    const fs::path blocked = folder.path() / "blocked";
    // A plain file in the place of the parent folder makes the opening fail. Once a real folder
    // replaces it, the same holder must succeed, which shows that the failure was not remembered.
    testing_kit::write_file(blocked, "a file where the folder should be");
    vistaro::CorruptImageDB db{blocked / "corrupt_images.db"};
    EXPECT_ANY_THROW((void)db.get());
    fs::remove(blocked);
    fs::create_directory(blocked);
    EXPECT_NO_THROW((void)db.get());
}

TEST(CorruptImageDB, FlaggedPathsReachTheSharedStoreOnceEach)
{
    const testing_kit::TempFolder data;
    const testing_kit::TempFolder photos;
    vistaro::StartupValues values{data.path(), suite::ExiftoolSearchPlaces{}};
    // The text is 11 bytes long, the size expected in the row further down.
    const auto broken = testing_kit::write_file(photos.path() / "broken.jpg", "not a photo");
    // This path is never created, so its row must have no file size.
    const auto gone = (photos.path() / "gone.jpg").string();

    values._flag_corrupt(broken.string());
    // Flagging returns before the row is written; without this wait the read could come too early.
    ASSERT_TRUE(values.corrupt_registry().wait_until_idle(10s));
    const auto first = rows(values.corrupt_image_db().get());
    // A later finding of the same path keeps the first row.
    testing_kit::write_file(broken, "a longer text that is still not a photo");
    values._flag_corrupt(broken.string());
    values._flag_corrupt(gone);
    ASSERT_TRUE(values.corrupt_registry().wait_until_idle(10s));

    const auto found = rows(values.corrupt_image_db().get());
    ASSERT_EQ(found.size(), 2U);
    // Still 11 although the file has grown since: the second flagging did not replace the row.
    EXPECT_EQ(found.at(broken.string()).size, 11);
    EXPECT_EQ(found.at(broken.string()).date, first.at(broken.string()).date);
    EXPECT_EQ(found.at(gone).size, std::nullopt);
}

TEST(CorruptImageDB, APathTheDatabaseCannotTakeIsToldOnceAndRecordedWithTheNextOne)
{
    const testing_kit::TempFolder data;
    vistaro::StartupValues values{data.path(), suite::ExiftoolSearchPlaces{}};
    std::mutex lock;
    std::vector<std::string> told;
    values.data_file_notices().set_sink([&](const std::string& notice) {
        // The sink is called from the registry's writer thread while the test reads `told`, so
        // both sides take this lock.
        const std::lock_guard held{lock};
        told.push_back(notice);
    });
    // A folder where the database file should be: the store cannot be opened.
    fs::create_directory(values.corrupt_db());
    values._flag_corrupt("/photos/first.jpg");
    values._flag_corrupt("/photos/second.jpg");
    ASSERT_TRUE(values.corrupt_registry().wait_until_idle(10s));
    {
        const std::lock_guard held{lock};
        // Two paths were flagged, but both failures concern the same file, so one notice is
        // expected.
        ASSERT_EQ(told.size(), 1U);
        EXPECT_TRUE(told[0].starts_with("Vistaro cannot record damaged photos in its list. The file \"" +
                                        values.corrupt_db().string() + "\" cannot be used: "))
            << told[0];
    }
    // Removing the folder frees the path, so the database can be created when the third photo is
    // flagged.
    fs::remove(values.corrupt_db());
    values._flag_corrupt("/photos/third.jpg");
    ASSERT_TRUE(values.corrupt_registry().wait_until_idle(10s));
    const auto found = rows(values.corrupt_image_db().get());
    // The third flagging must also bring in the two paths that could not be written before.
    EXPECT_EQ(found.size(), 3U);
    for (const char* path : {"/photos/first.jpg", "/photos/second.jpg", "/photos/third.jpg"})
        EXPECT_TRUE(found.contains(path)) << path;
    const std::lock_guard held{lock};
    // The recovery adds no further notice.
    EXPECT_EQ(told.size(), 1U);
}

} // namespace
