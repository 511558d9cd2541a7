/*
 * Checks the image count behind the folder choice, on a small tree rebuilt for each fixture test.
 * The fixture mixes photo names in either case with a text file, a bare suffix, a folder named
 * like a photo and two nested photos. The tests compare flat and recursive counts, and one swaps
 * the folder lister to force a failure. The last test covers the tickets that drop outdated
 * counts.
 */
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ortelo/ui/image_count.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Creates an empty file.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class ImageCountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.jpg", "b.JPEG", "c.png", "raw1.CR2", "raw2.nef", "notes.txt", ".jpg"}) {
            touch(root() / name);
        }
        fs::create_directories(root() / "folder.jpg");
        touch(root() / "sub" / "deep" / "d.heic");
        touch(root() / "sub" / "e.RW2");
    }

    [[nodiscard]] fs::path root() const { return temp_.path(); }

    testing_kit::TempFolder temp_;
};

TEST_F(ImageCountTest, CountsTheThirteenSuffixesByNameOnly)
{
    EXPECT_EQ(ortelo::ui::count_images(root(), false), 5);
    // The walk adds d.heic and e.RW2 below sub: 5 + 2 = 7.
    EXPECT_EQ(ortelo::ui::count_images(root(), true), 7);
}

TEST_F(ImageCountTest, LinksToFoldersAreNotFollowed)
{
    fs::create_directory_symlink(root() / "sub", root() / "link");
    // Following the link would count sub twice and give 9.
    EXPECT_EQ(ortelo::ui::count_images(root(), true), 7);
}

TEST_F(ImageCountTest, AnUnreadableSubfolderIsSkippedAndTheWalkGoesOn)
{
    const ortelo::DirectoryLister failing_sub = [this](const fs::path& folder) {
        if (folder == root() / "sub" / "deep") {
            throw fs::filesystem_error("cannot list", folder, std::make_error_code(std::errc::permission_denied));
        }
        return ortelo::list_directory(folder);
    };
    // Only d.heic is lost: 7 - 1 = 6.
    EXPECT_EQ(ortelo::ui::count_images(root(), true, failing_sub), 6);
}

TEST_F(ImageCountTest, AVanishedFolderCountsNothing)
{
    EXPECT_EQ(ortelo::ui::count_images(root() / "gone", false), 0);
    EXPECT_EQ(ortelo::ui::count_images(root() / "gone", true), 0);
}

TEST(ImageCount, OnlyTheNewestCountIsKept)
{
    ortelo::ui::ImageCount count;
    const auto first = count.begin();
    const auto second = count.begin();
    EXPECT_TRUE(count.finish(second, 12));
    // The older ticket is refused and 12 stays.
    EXPECT_FALSE(count.finish(first, 99));
    EXPECT_EQ(count.value(), 12);
    count.begin();
    EXPECT_EQ(count.value(), 0);
}

} // namespace
