#include "ortelo/pipeline/image_scan.hpp"

#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

namespace ortelo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;

// Creates an empty file.
void touch(const fs::path& file)
{
    std::ofstream{file} << "x";
}

// A scripted file system: folder path -> listing; a folder missing from the map cannot be listed.
class ScriptedFolders {
public:
    // Adds a folder with its entries; names ending in "/" are folders, others files.
    void add(const std::string& folder, const std::vector<std::string>& names)
    {
        std::vector<DirectoryEntry> entries;
        for (const auto& name : names) {
            const bool folder_entry = name.ends_with('/');
            entries.push_back({folder_entry ? name.substr(0, name.size() - 1) : name, !folder_entry, folder_entry});
        }
        listings_[folder] = entries;
    }
    // Returns a lister over the script.
    [[nodiscard]] DirectoryLister lister() const
    {
        return [this](const fs::path& folder) {
            const auto found = listings_.find(folder.string());
            if (found == listings_.end()) {
                throw std::runtime_error("permission denied");
            }
            return found->second;
        };
    }

private:
    std::map<std::string, std::vector<DirectoryEntry>> listings_;
};

TEST(IsImageName, TakesTheLastSuffixAfterLeadingDots)
{
    struct Case {
        const char* name;
        bool image;
    };
    for (const Case c : {Case{"IMG_0001.JPG", true}, Case{".hidden.jpg", true}, Case{"b.PNG", true},
                         Case{"x.heic", true}, Case{"y.TIFF", true}, Case{".jpg", false}, Case{"..jpg", false},
                         Case{"photo.jpg.bak", false}, Case{"c.raw", false}, Case{"d.tif.txt", false},
                         Case{"jpg", false}, Case{"", false}, Case{"...", false}}) {
        EXPECT_EQ(is_image_name(c.name), c.image) << c.name;
    }
}

TEST(ScanImages, RealFolderKeepsPhotoFilesOnly)
{
    const testing_kit::TempFolder temp;
    const auto& top = temp.path();
    for (const char* name : {"a.jpg", "b.PNG", "c.raw", "d.tif.txt"}) {
        touch(top / name);
    }
    fs::create_directory(top / "e.jpeg");
    touch(top / "e.jpeg" / "inner.jpg");
    fs::create_directory(top / "linked");
    touch(top / "linked" / "beyond.jpg");
    fs::create_directory_symlink(top / "linked", top / "sub" );
    fs::create_symlink(top / "a.jpg", top / "alias.jpg");
    fs::create_symlink(top / "missing.jpg", top / "dangling.jpg");

    EXPECT_THAT(scan_images(top, false),
                UnorderedElementsAre((top / "a.jpg").string(), (top / "b.PNG").string(),
                                     (top / "alias.jpg").string()));
    // The linked folder "sub" is not walked; the real folder "linked" is.
    EXPECT_THAT(scan_images(top, true),
                UnorderedElementsAre((top / "a.jpg").string(), (top / "b.PNG").string(),
                                     (top / "alias.jpg").string(), (top / "e.jpeg" / "inner.jpg").string(),
                                     (top / "linked" / "beyond.jpg").string()));
}

TEST(ScanImages, MissingTopFolder)
{
    const testing_kit::TempFolder temp;
    EXPECT_THAT(scan_images(temp.path() / "gone", true), IsEmpty());
    EXPECT_THROW((void)scan_images(temp.path() / "gone", false), fs::filesystem_error);
}

TEST(ScanImages, FollowsListingOrderWithoutSubfolders)
{
    ScriptedFolders folders;
    folders.add("T", {"z.jpg", "c.raw", "S/", "a.JPG", "d.tif.txt"});
    folders.add("T/S", {"inner.jpg"});
    EXPECT_THAT(scan_images("T", false, folders.lister()), ElementsAre("T/z.jpg", "T/a.JPG"));
}

TEST(ScanImages, WalksSubfoldersWithAStack)
{
    ScriptedFolders folders;
    folders.add("T", {"a.jpg", "S1/", "b.jpg", "S2/"});
    folders.add("T/S1", {"c.jpg", "S11/"});
    folders.add("T/S2", {"d.jpg"});
    folders.add("T/S1/S11", {"e.jpg"});
    EXPECT_THAT(scan_images("T", true, folders.lister()),
                ElementsAre("T/a.jpg", "T/b.jpg", "T/S1/c.jpg", "T/S2/d.jpg", "T/S1/S11/e.jpg"));

    ScriptedFolders deep;
    deep.add("T", {"t.jpg", "S1/", "S2/"});
    deep.add("T/S1", {"s1.jpg", "S11/", "S12/"});
    deep.add("T/S2", {"s2.jpg", "S21/"});
    deep.add("T/S2/S21", {"s21.jpg"});
    deep.add("T/S1/S11", {"s11.jpg"});
    deep.add("T/S1/S12", {"s12.jpg"});
    EXPECT_THAT(scan_images("T", true, deep.lister()),
                ElementsAre("T/t.jpg", "T/S1/s1.jpg", "T/S2/s2.jpg", "T/S2/S21/s21.jpg", "T/S1/S11/s11.jpg",
                            "T/S1/S12/s12.jpg"));
}

TEST(ScanImages, SkipsAFolderThatCannotBeListed)
{
    ScriptedFolders folders;
    folders.add("T", {"a.jpg", "Locked/", "Open/"});
    folders.add("T/Open", {"b.jpg", "Deeper/"});
    folders.add("T/Open/Deeper", {"c.jpg"});
    EXPECT_THAT(scan_images("T", true, folders.lister()), ElementsAre("T/a.jpg", "T/Open/b.jpg", "T/Open/Deeper/c.jpg"));
}

} // namespace
} // namespace ortelo
