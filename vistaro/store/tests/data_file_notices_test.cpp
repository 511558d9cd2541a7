// What the window is told of data files that stop taking writes: once a file, kept until the
// program has a window to tell, with the file and SQLite's reason in plain words.
#include "vistaro/store/data_file_notices.hpp"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// The sink is set halfway through, so the test covers a path told before it, the same path
// repeated before and after it, and a new path told while it is in place.
TEST(DataFileNotices, EachFileIsToldOnceAndWhatCameBeforeTheSinkIsHandedOverInOrder)
{
    vistaro::DataFileNotices notices;
    EXPECT_TRUE(notices.tell_once("/data/imagecache.db", "cache 1"));
    // The path alone decides: the second notice is refused although its text differs and no window
    // has seen the first, so "cache 2" must not turn up in the list below.
    EXPECT_FALSE(notices.tell_once("/data/imagecache.db", "cache 2"));
    EXPECT_TRUE(notices.tell_once("/data/corrupt_images.db", "list 1"));
    std::vector<std::string> told;
    // Kept notices are delivered inside set_sink, before it returns, which is why the list can be
    // checked at once.
    notices.set_sink([&](const std::string& notice) { told.push_back(notice); });
    EXPECT_EQ(told, (std::vector<std::string>{"cache 1", "list 1"}));
    EXPECT_FALSE(notices.tell_once("/data/corrupt_images.db", "list 2"));
    EXPECT_TRUE(notices.tell_once("/data/other.db", "other"));
    EXPECT_EQ(told, (std::vector<std::string>{"cache 1", "list 1", "other"}));
}

TEST(DataFileNotices, TheNoticesNameTheFileAndSayWhyInPlainWords)
{
    std::string cache;
    try {
        throw SQLite::Exception{"database or disk is full", SQLITE_FULL};
    } catch (...) {
        // No exception is passed, so this call must stay inside the catch block, where the thrown
        // one is still current. The registry notice below is handed its exception instead.
        cache = vistaro::cache_write_notice("/data/imagecache.db");
    }
    EXPECT_TRUE(cache.starts_with("Vistaro cannot write its metadata cache. The disk that holds \"/data/imagecache.db\" "
                                  "is full (database or disk is full)."))
        << cache;
    const std::string list = vistaro::registry_write_notice(
        "/data/corrupt_images.db", std::make_exception_ptr(SQLite::Exception{"database is locked", SQLITE_BUSY}));
    EXPECT_TRUE(list.starts_with("Vistaro cannot record damaged photos in its list. The file \"/data/corrupt_images.db\" "
                                 "is locked by another program that is using it."))
        << list;
}

} // namespace
