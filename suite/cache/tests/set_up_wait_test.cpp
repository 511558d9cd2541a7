// Setting up the shared SQLite files while another program is in the middle of creating the same
// new file: each set-up waits for the other's write lock, as every statement does, instead of
// failing at once. Real files, a real connection holding the lock.
#include "suite/cache/metadata_cache.hpp"
#include "suite/corrupt_image_registry.hpp"
#include "suite/sqlite_database.hpp"
#include "testing/temp_folder.hpp"
#include "testing/write_lock_hold.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SetUpWait, EachFileIsSetUpOnceAnotherProgramCreatingItLetsGoOfItsWriteLock)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> set_up;
    };
    const Case cases[] = {
        {"open_database", [](const fs::path& file) { (void)suite::open_database(file, true); }},
        {"metadata cache", [](const fs::path& file) { suite::MetadataCache cache{file}; }},
        {"list of damaged photos", [](const fs::path& file) { suite::CorruptImageStore store{file}; }},
    };
    const testing_kit::TempFolder folder;
    for (const Case& c : cases) {
        const fs::path file = folder.path() / (std::string{c.name} + ".db");
        {
            // The switch to write-ahead logging meets the lock between its read and its write.
            const testing_kit::WriteLockHold other{file, 300ms};
            EXPECT_NO_THROW(c.set_up(file)) << c.name;
        }
        SQLite::Database db{file.string(), SQLite::OPEN_READONLY};
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal") << c.name;
    }
}

} // namespace
