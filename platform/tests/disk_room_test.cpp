#include "platform/disk_room.hpp"

#include "testing/file_io.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file system of 1 MiB holding a file of 200 KB and one of 600 KB: a rewrite of the small one
// fits in what is left, one of the large one does not. Once filled, nothing fits anywhere on it.
TEST(DiskRoom, TheRoomLeftIsJudgedAgainstTheWriteAndTheFilesOwnSize)
{
    const testing_kit::TempFolder temp;
    testing_kit::FullFilesystem disk{temp.path(), 1 << 20};
    if (!disk.available()) {
        GTEST_SKIP() << disk.failure();
    }
    const fs::path small = temp.path() / "small.jpg";
    const fs::path large = temp.path() / "large.jpg";
    testing_kit::write_file(small, std::string(200'000, 'x'));
    testing_kit::write_file(large, std::string(600'000, 'x'));
    struct Case {
        fs::path path;
        std::uintmax_t needed;
        bool full_before;  // with about 250 KB free
        bool full_after;   // once filled
    };
    const Case cases[] = {
        {temp.path(), 0, false, true},
        {temp.path(), 1 << 20, true, true},
        {small, 0, false, true},
        {large, 0, true, true},
        {temp.path() / "missing" / "photo.jpg", 0, false, true},
        {temp.path() / "missing" / "photo.jpg", 100'000, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::disk_is_full(c.path, c.needed), c.full_before) << c.path << " needing " << c.needed;
    }
    disk.fill();
    for (const Case& c : cases) {
        EXPECT_EQ(platform::disk_is_full(c.path, c.needed), c.full_after) << c.path << " needing " << c.needed;
    }
    disk.make_room();
    EXPECT_FALSE(platform::disk_is_full(temp.path()));
    // A disk with room outside the small one is not called full.
    EXPECT_FALSE(platform::disk_is_full(temp.path().parent_path()));
}

} // namespace
