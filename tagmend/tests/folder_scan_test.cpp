// The folder scan on a real tree: which names count as images, the order, the path texts, links,
// and folders that are missing or cannot be read.
#include "tagmend/engine/folder_scan.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes an empty file.
void touch(const fs::path& file)
{
    std::ofstream{file} << "";
}

class FolderScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"IMG_1.JPG", "scan.TIFF", "notes.txt", "raw.orf", ".jpg", "b.heic", "c.Nef"}) {
            touch(top / name);
        }
        fs::create_directory(top / "album.jpg");
        fs::create_directories(top / "sub" / "deeper");
        touch(top / "sub" / "s.png");
        touch(top / "sub" / "deeper" / "d.jpeg");
        fs::create_directory(outside.path() / "linked");
        touch(outside.path() / "linked" / "l.jpg");
        fs::create_directory_symlink(outside.path() / "linked", top / "link");
    }

    testing_kit::TempFolder root;
    testing_kit::TempFolder outside;
    fs::path top = root.path();
};

// Returns the names after the folder text, sorted (listing order is the file system's).
std::vector<std::string> relative_sorted(const std::vector<std::string>& paths, const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& path : paths) {
        EXPECT_EQ(path.rfind(folder + "/", 0), 0U) << path;
        names.push_back(path.substr(folder.size() + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FolderScan, ListsImageSuffixesInAnyCaseAndNothingElse)
{
    const auto found = tagmend::scan_images(top, false);
    EXPECT_EQ(relative_sorted(found, top.string()), (std::vector<std::string>{"IMG_1.JPG", "b.heic", "c.Nef", "scan.TIFF"}));
}

TEST_F(FolderScan, SubfoldersComeAfterTheirParentsImagesAndLinksAreNotFollowed)
{
    const auto found = tagmend::scan_images(top, true);
    ASSERT_EQ(found.size(), 6U);
    EXPECT_EQ(relative_sorted({found.begin(), found.begin() + 4}, top.string()),
              (std::vector<std::string>{"IMG_1.JPG", "b.heic", "c.Nef", "scan.TIFF"}));
    EXPECT_EQ(found[4], top.string() + "/sub/s.png");
    EXPECT_EQ(found[5], top.string() + "/sub/deeper/d.jpeg");
}

TEST_F(FolderScan, PathsBeginWithTheNormalisedFolder)
{
    const std::string spelled = top.string() + "//sub/./deeper/../";
    EXPECT_EQ(tagmend::scan_images(spelled, false), std::vector<std::string>{top.string() + "/sub/s.png"});
}

TEST_F(FolderScan, MissingFoldersOrFilesGiveNothing)
{
    EXPECT_TRUE(tagmend::scan_images(top / "nope", false).empty());
    EXPECT_TRUE(tagmend::scan_images(top / "nope", true).empty());
    EXPECT_TRUE(tagmend::scan_images(top / "IMG_1.JPG", true).empty());
}

TEST_F(FolderScan, UnreadableSubfoldersAreSkipped)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not bind root";
    }
    ASSERT_EQ(::chmod((top / "sub").c_str(), 0), 0);
    EXPECT_EQ(tagmend::scan_images(top, true).size(), 4U);
    EXPECT_TRUE(tagmend::scan_images(top / "sub", false).empty());
    ::chmod((top / "sub").c_str(), 0700);
}

} // namespace
