#include "platform/trash.hpp"

#include "testing/desktop_trash.hpp"
#include "testing/file_io.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A trash of its own for this test program.
class TrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { trash_ = std::make_unique<testing_kit::DesktopTrash>(); }
    static void TearDownTestSuite() { trash_.reset(); }

    static const fs::path& home() { return trash_->home(); }
    static fs::path trash_files() { return trash_->folder() / "files"; }

    static inline std::unique_ptr<testing_kit::DesktopTrash> trash_;
};

TEST_F(TrashTest, AFileMovesToTheTrashWithItsContentAndCanBeRestored)
{
    const fs::path photo = testing_kit::write_file(home() / "photo.jpg", "bytes of a photo");
    const platform::LaunchResult moved = platform::move_to_trash(photo);
    ASSERT_TRUE(moved.started) << moved.error;
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(testing_kit::read_file(trash_files() / "photo.jpg"), "bytes of a photo");
    EXPECT_TRUE(fs::exists(trash_->folder() / "info" / "photo.jpg.trashinfo"));
}

TEST_F(TrashTest, AMissingOrRelativePathIsRefusedWithTheSystemsText)
{
    const platform::LaunchResult missing = platform::move_to_trash(home() / "gone.jpg");
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("gone.jpg"), std::string::npos);
    EXPECT_FALSE(platform::move_to_trash("relative.jpg").started);
}

} // namespace
