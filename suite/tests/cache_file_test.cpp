// Opening a cache file that is damaged, replaced meanwhile, on a full disk or in a folder that
// cannot be changed, through the corrupt-image store and through open_cache_file itself.
#include "suite/cache_file.hpp"
#include "suite/corrupt_image_registry.hpp"
#include "suite/database_file_error.hpp"

#include "testing/damaged_database.hpp"
#include "testing/file_io.hpp"
#include "testing/full_disk.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

namespace fs = std::filesystem;
using testing_kit::Damage;

class CacheFileTest : public ::testing::Test {
protected:
    // Returns the names of the files in the data folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(data)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    testing_kit::TempFolder folder;
    fs::path data = folder.path() / "data";
    fs::path db_file = data / "corrupt_images.db";
};

TEST_F(CacheFileTest, ADamagedFileIsSetAsideWholeAndMadeAnew)
{
    for (const Damage damage : {Damage::garbage, Damage::malformed, Damage::wrong_schema}) {
        const std::string name = testing_kit::damage_name(damage);
        fs::remove_all(data);
        const std::string bytes = testing_kit::write_damaged_database(db_file, damage);
        std::optional<fs::path> kept;
        {
            suite::CorruptImageStore store{db_file};
            kept = store.set_aside();
            ASSERT_TRUE(kept) << name;
            store.add("/photos/a.jpg", 5);
        }
        EXPECT_EQ(kept->parent_path(), data) << name;
        EXPECT_TRUE(std::regex_match(kept->filename().string(),
                                     std::regex{R"(corrupt_images\.db\.damaged-\d{8}-\d{6})"}))
            << kept->string();
        EXPECT_EQ(testing_kit::read_file(*kept), bytes) << name;
        SQLite::Database made{db_file.string(), SQLite::OPEN_READONLY};
        EXPECT_EQ(made.execAndGet("SELECT filepath FROM corrupt_images").getString(), "/photos/a.jpg") << name;
        // The next start uses the new file as it is.
        suite::CorruptImageStore again{db_file};
        EXPECT_FALSE(again.set_aside()) << name;
    }
}

TEST_F(CacheFileTest, TheLogFilesOfADamagedFileGoAsideWithIt)
{
    // As another program that still has the file open keeps them: SQLite would fold them in.
    fs::create_directories(data);
    testing_kit::write_file(db_file, "the damaged file");
    testing_kit::write_file(fs::path{db_file.string() + "-wal"}, "its log");
    testing_kit::write_file(fs::path{db_file.string() + "-shm"}, "its index");
    int opens = 0;
    const auto kept = suite::open_cache_file(db_file, [&] {
        if (++opens == 1) {
            throw suite::WrongSchemaError{"tables of another layout"};
        }
        testing_kit::write_file(db_file, "the new file");
    });
    ASSERT_TRUE(kept);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(testing_kit::read_file(*kept), "the damaged file");
    EXPECT_EQ(testing_kit::read_file(kept->string() + "-wal"), "its log");
    EXPECT_EQ(testing_kit::read_file(kept->string() + "-shm"), "its index");
    EXPECT_EQ(names(), (std::vector<std::string>{"corrupt_images.db", kept->filename().string(),
                                                 kept->filename().string() + "-shm",
                                                 kept->filename().string() + "-wal"}));
}

TEST_F(CacheFileTest, AFileAnotherProgramMadeAnewMeanwhileIsOpenedNotSetAside)
{
    testing_kit::write_damaged_database(db_file, Damage::garbage);
    int opens = 0;
    const auto kept = suite::open_cache_file(db_file, [&] {
        if (++opens == 1) {
            // The other program set the damaged file aside and made a new one while this one looked.
            fs::rename(db_file, data / "other-copy");
            testing_kit::write_file(db_file, "");
            throw suite::WrongSchemaError{"tables of another layout"};
        }
    });
    EXPECT_EQ(opens, 2);
    EXPECT_FALSE(kept);
    EXPECT_EQ(names(), (std::vector<std::string>{"corrupt_images.db", "other-copy"}));
}

TEST_F(CacheFileTest, FailuresThatAreNotDamageAreToldAndLeaveTheFileAlone)
{
    struct Case {
        const char* name;
        std::function<void()> open;
        suite::DatabaseFault fault;
        const char* text;
    };
    const Case cases[] = {
        {"locked", [] { throw SQLite::Exception{"database is locked", 5}; }, suite::DatabaseFault::locked,
         "is locked by another program that is using it"},
        {"full", [] { throw SQLite::Exception{"database or disk is full", 13}; }, suite::DatabaseFault::full,
         "is full (database or disk is full)"},
        {"no access", [] { throw SQLite::Exception{"unable to open database file", 14}; }, suite::DatabaseFault::other,
         "cannot be used: unable to open database file."},
    };
    const std::string bytes = testing_kit::write_damaged_database(db_file, Damage::wrong_schema);
    for (const Case& c : cases) {
        try {
            (void)suite::open_cache_file(db_file, c.open);
            ADD_FAILURE() << c.name << " opened";
        } catch (const suite::DatabaseFileError& error) {
            EXPECT_EQ(error.fault(), c.fault) << c.name;
            EXPECT_NE(std::string{error.what()}.find("\"" + db_file.string() + "\""), std::string::npos) << error.what();
            EXPECT_NE(std::string{error.what()}.find(c.text), std::string::npos) << error.what();
        }
        EXPECT_EQ(names(), std::vector<std::string>{"corrupt_images.db"}) << c.name;
        EXPECT_EQ(testing_kit::read_file(db_file), bytes) << c.name;
    }
}

TEST_F(CacheFileTest, OnAFullDiskTheNewFileCannotBeMadeAndTheDamagedOneStaysKept)
{
    fs::create_directories(data);
    {
        testing_kit::FullDisk full{data};
        try {
            suite::CorruptImageStore store{db_file};
            ADD_FAILURE() << "a store was made on a full disk";
        } catch (const suite::DatabaseFileError& error) {
            EXPECT_EQ(error.fault(), suite::DatabaseFault::full);
            EXPECT_NE(std::string{error.what()}.find("The disk that holds \"" + db_file.string() + "\" is full"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_GT(full.refused_writes(), 0);
    }
    const std::string bytes = testing_kit::write_damaged_database(db_file, Damage::garbage);
    testing_kit::FullDisk full{data};
    EXPECT_THROW(suite::CorruptImageStore{db_file}, suite::DatabaseFileError);
    const auto files = names();
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(testing_kit::read_file(data / files[1]), bytes) << files[1];
}

TEST_F(CacheFileTest, OnAReallyFullDiskAFileThatCannotMakeItsIndexIsToldFullAndStaysAsItIs)
{
    fs::create_directories(data);
    testing_kit::FullFilesystem disk{data};
    if (!disk.available()) {
        GTEST_SKIP() << disk.failure();
    }
    { suite::CorruptImageStore{db_file}.add("/photos/a.jpg", 5); }
    const std::string bytes = testing_kit::read_file(db_file);
    disk.fill();
    // SQLite says only "disk I/O error": the shared-memory index beside the file cannot be made.
    try {
        suite::CorruptImageStore store{db_file};
        ADD_FAILURE() << "a store was opened on a full disk";
    } catch (const suite::DatabaseFileError& error) {
        EXPECT_EQ(error.fault(), suite::DatabaseFault::full);
        EXPECT_EQ(std::string{error.what()}, "The disk that holds \"" + db_file.string() + "\" is full (disk I/O error).");
    }
    EXPECT_EQ(testing_kit::read_file(db_file), bytes);
    for (const std::string& name : names()) {
        EXPECT_EQ(name.find(".damaged-"), std::string::npos) << "a file on a full disk is never set aside";
    }
    disk.make_room();
    suite::CorruptImageStore reopened{db_file};
    EXPECT_EQ(reopened.connection().execAndGet("SELECT filepath FROM corrupt_images").getString(), "/photos/a.jpg");
}

TEST_F(CacheFileTest, ADamagedFileThatCannotBeMovedIsReportedAndStays)
{
    const std::string bytes = testing_kit::write_damaged_database(db_file, Damage::garbage);
    testing_kit::ReadOnlyFolder read_only{data};
    if (!read_only.available()) {
        GTEST_SKIP() << read_only.failure();
    }
    try {
        suite::CorruptImageStore store{db_file};
        ADD_FAILURE() << "a store was made";
    } catch (const suite::DatabaseFileError& error) {
        EXPECT_EQ(error.fault(), suite::DatabaseFault::damaged);
        EXPECT_NE(std::string{error.what()}.find("cannot be moved aside"), std::string::npos) << error.what();
    }
    EXPECT_EQ(names(), std::vector<std::string>{"corrupt_images.db"});
    EXPECT_EQ(testing_kit::read_file(db_file), bytes);
}

} // namespace
