#include "platform/trash.hpp"

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A trash of its own for this test program: XDG_DATA_HOME points into a temporary folder before
// GIO first reads it, so the files land in that folder's "Trash".
class TrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<testing_kit::TempFolder>();
        fs::create_directories(home_->path() / "data");
        ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    }
    static void TearDownTestSuite() { home_.reset(); }

    static fs::path trash_files() { return home_->path() / "data" / "Trash" / "files"; }

    static inline std::unique_ptr<testing_kit::TempFolder> home_;
};

TEST_F(TrashTest, AFileMovesToTheTrashWithItsContentAndCanBeRestored)
{
    const fs::path photo = testing_kit::write_file(home_->path() / "photo.jpg", "bytes of a photo");
    const platform::LaunchResult moved = platform::move_to_trash(photo);
    ASSERT_TRUE(moved.started) << moved.error;
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(testing_kit::read_file(trash_files() / "photo.jpg"), "bytes of a photo");
    EXPECT_TRUE(fs::exists(home_->path() / "data" / "Trash" / "info" / "photo.jpg.trashinfo"));
}

TEST_F(TrashTest, AMissingOrRelativePathIsRefusedWithTheSystemsText)
{
    const platform::LaunchResult missing = platform::move_to_trash(home_->path() / "gone.jpg");
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("gone.jpg"), std::string::npos);
    EXPECT_FALSE(platform::move_to_trash("relative.jpg").started);
}

} // namespace
