// The photo browser's folder scan: its seven suffixes in any case, subfolders only when asked,
// path keys for relative and oddly spelled folders, and a folder that cannot be listed.
#include "vistaro/store/image_files.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ImageFilesTest : public ::testing::Test {
protected:
    ImageFilesTest()
    {
        // Seven of the eleven names count as images. ".jpg" does not, because std::filesystem
        // takes a name that is just a leading dot and letters as having no extension.
        for (const char* name : {"IMG_0001.JPG", "b.jpeg", "c.Png", "d.tif", "e.TIFF", "f.heic", "g.HEIF", "notes.txt",
                                 "clip.gif", ".jpg", "raw.dng"}) {
            testing_kit::write_file(top / name, "x");
        }
        fs::create_directories(top / "sub");
        testing_kit::write_file(top / "sub" / "s.jpg", "x");
    }

    // Returns the file names of the paths, sorted.
    static std::vector<std::string> names(const std::vector<std::string>& paths)
    {
        // A folder is listed in no fixed order, so names are compared sorted. The order is by
        // bytes, which puts "IMG_0001.JPG" before "b.jpeg".
        std::vector<std::string> found;
        for (const auto& path : paths) {
            found.push_back(fs::path{path}.filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // root must stay declared before top, whose initialiser reads it.
    testing_kit::TempFolder root;
    fs::path top = root.path();
};

TEST_F(ImageFilesTest, TakesTheSevenSuffixesInAnyCaseAndSubfoldersOnlyWhenAsked)
{
    const std::vector<std::string> own{"IMG_0001.JPG", "b.jpeg", "c.Png", "d.tif", "e.TIFF", "f.heic", "g.HEIF"};
    EXPECT_EQ(names(vistaro::scan_images(top, false)), own);
    const auto deep = vistaro::scan_images(top, true);
    ASSERT_EQ(deep.size(), 8U);
    // The photo of the subfolder comes after the seven of the folder itself, so it is the last of
    // the eight.
    EXPECT_EQ(deep.back(), (top / "sub" / "s.jpg").string());
}

TEST_F(ImageFilesTest, ThePathsAreKeysEvenForARelativeOrDashedFolder)
{
    // The working folder belongs to the whole process, so it is saved here and put back before the
    // results are compared.
    const auto old = fs::current_path();
    fs::current_path(top);
    const auto relative = vistaro::scan_images("sub", false);
    fs::create_directory(top / "-x");
    testing_kit::write_file(top / "-x" / "d.jpg", "x");
    // A spelling with a dash, a ".." and a trailing slash must give the same key as the plain
    // absolute path. Such a key begins with "/" and cannot be taken for a command-line option.
    const auto dashed = vistaro::scan_images("-x/../-x/", false);
    fs::current_path(old);
    EXPECT_EQ(relative, std::vector<std::string>{(top / "sub" / "s.jpg").string()});
    EXPECT_EQ(dashed, std::vector<std::string>{(top / "-x" / "d.jpg").string()});
}

TEST_F(ImageFilesTest, AFileOrAMissingFolderGivesNothing)
{
    // A path that is no folder gives an empty list, while a folder that exists but refuses to be
    // listed throws, as the next test shows.
    EXPECT_TRUE(vistaro::scan_images(top / "IMG_0001.JPG", false).empty());
    EXPECT_TRUE(vistaro::scan_images(top / "missing", true).empty());
}

TEST_F(ImageFilesTest, AnUnlistableFolderFailsWhenOpenedAndIsPassedOverInsideTheTree)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root lists every folder";
    }
    fs::permissions(top / "sub", fs::perms::none);
    // Seven of the eight photos remain: the closed subfolder costs its own photo and nothing else.
    EXPECT_EQ(vistaro::scan_images(top, true).size(), 7U);
    EXPECT_THROW((void)vistaro::scan_images(top / "sub", false), fs::filesystem_error);
    // The rights are given back so that the temporary folder can be emptied and removed
    // afterwards.
    fs::permissions(top / "sub", fs::perms::owner_all);
}

} // namespace
