#include "suite/sqlite_database.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

TEST(SqliteDatabase, CreatesTheFileWithWriteAheadLoggingAndABusyTimeOut)
{
    testing_kit::TempFolder folder;
    const auto file = folder.path() / "nested" / "cache.db";
    {
        auto db = suite::open_database(file, true);
        db.exec("CREATE TABLE t (v TEXT)");
        SQLite::Statement insert{db, "INSERT INTO t (v) VALUES (?)"};
        insert.bind(1, "it's; DROP TABLE t");
        insert.exec();
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 5000);
    }
    auto reopened = suite::open_database(file, false);
    EXPECT_EQ(reopened.execAndGet("SELECT v FROM t").getString(), "it's; DROP TABLE t");
    EXPECT_EQ(reopened.execAndGet("PRAGMA journal_mode").getString(), "wal"); // stays with the file
}
