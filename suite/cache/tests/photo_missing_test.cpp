// The one existence rule of the shared cache's cleanups: only a path the system says holds
// nothing is missing; a path it cannot answer for is not.
#include "suite/cache/photo_missing.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(PhotoMissing, OnlyAPathTheSystemSaysIsEmptyIsMissing)
{
    const testing_kit::TempFolder folder;
    const fs::path file = testing_kit::write_file(folder.path() / "photo.jpg", "x");
    fs::create_directory_symlink(folder.path() / "loop", folder.path() / "loop");
    fs::create_symlink(folder.path() / "nowhere.jpg", folder.path() / "dangling.jpg");
    struct Case {
        fs::path path;
        bool missing;
    };
    const Case cases[] = {
        {file, false},
        {folder.path(), false},
        {folder.path() / "gone.jpg", true},
        {folder.path() / "gone" / "photo.jpg", true},
        {file / "photo.jpg", true},                          // under a file: nothing can be there
        {folder.path() / "dangling.jpg", true},              // the photo a link names is gone
        {folder.path() / "loop" / "photo.jpg", false},       // the system cannot say
        {folder.path() / (std::string(300, 'n') + ".jpg"), false},  // a name the system refuses
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suite::photo_missing(c.path), c.missing) << c.path;
    }
}

TEST(PhotoMissing, APhotoInAFolderThatCannotBeSearchedIsNotMissing)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root searches every folder";
    }
    const testing_kit::TempFolder folder;
    const fs::path locked = folder.path() / "locked";
    fs::create_directory(locked);
    const fs::path photo = testing_kit::write_file(locked / "photo.jpg", "x");
    fs::permissions(locked, fs::perms::none);
    const bool missing = suite::photo_missing(photo);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_FALSE(missing);
}

} // namespace
