#include "tagmend/app/image_count.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes `count` empty files named img0000.jpg ... in `folder`.
void make_images(const fs::path& folder, int count, const std::string& suffix = ".jpg")
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::ofstream{folder / ("img" + std::to_string(i) + suffix)};
    }
}

// Counts with subfolders or without; returns the final count and the running figures.
std::pair<std::int64_t, std::vector<std::int64_t>> count(const fs::path& folder, bool subfolders)
{
    std::vector<std::int64_t> running;
    const auto total =
        tagmend::count_images(folder, subfolders, [&running](std::int64_t n) { running.push_back(n); },
                              [] { return false; });
    return {total, running};
}

TEST(ImageCount, ReportsRunningFiguresOnlyWhenAFinishedFolderEndsOnAMultipleOf500)
{
    testing_kit::TempFolder top;
    // Ten folders of 300 images each, the top folder included, nested one in the next.
    fs::path folder = top.path();
    for (int i = 0; i < 10; ++i) {
        make_images(folder, 300);
        folder /= "sub";
    }
    const auto [total, running] = count(top.path(), true);
    EXPECT_EQ(total, 3000);
    EXPECT_EQ(running, (std::vector<std::int64_t>{1500, 3000}));
    EXPECT_EQ(tagmend::count_running_text(1500), "Scanning... 1,500 images so far");
    EXPECT_EQ(tagmend::count_final_text(1234567), "1,234,567 images found");
}

TEST(ImageCount, AnEmptyFirstFolderReportsZeroAndAFlatFolderReportsNothing)
{
    testing_kit::TempFolder top;
    make_images(top.path() / "a", 1234);
    const auto [total, running] = count(top.path(), true);
    EXPECT_EQ(total, 1234);
    EXPECT_EQ(running, (std::vector<std::int64_t>{0}));

    const auto [flat_total, flat_running] = count(top.path() / "a", false);
    EXPECT_EQ(flat_total, 1234);
    EXPECT_TRUE(flat_running.empty());
}

TEST(ImageCount, CountsImageSuffixesByName)
{
    testing_kit::TempFolder top;
    const auto root = top.path();
    for (const char* name : {"a.JPG", "b.Tif", "c.heic", "d.arw", "e.gif", "f.webp", ".jpg", "g.jpg.txt"}) {
        std::ofstream{root / name};
    }
    fs::create_directories(root / "album.jpg");   // a folder named like an image
    make_images(root / "inner", 2);
    fs::create_directory_symlink(root / "inner", root / "link");

    struct Case {
        bool subfolders;
        std::int64_t expected;
    };
    // Without subfolders every entry counts by name, the folder "album.jpg" included; with them,
    // folders never count, the images below do, and the link to a folder is not followed.
    for (const Case c : {Case{false, 5}, Case{true, 6}}) {
        EXPECT_EQ(count(root, c.subfolders).first, c.expected) << "subfolders " << c.subfolders;
    }
}

TEST(ImageCount, AMissingFolderCountsZeroAndAStoppedCountEndsEarly)
{
    testing_kit::TempFolder top;
    EXPECT_EQ(count(top.path() / "missing", false).first, 0);
    EXPECT_EQ(count(top.path() / "missing", true).first, 0);

    make_images(top.path(), 3);
    make_images(top.path() / "sub", 3);
    int folders = 0;
    const auto total = tagmend::count_images(top.path(), true, [](std::int64_t) {}, [&folders] {
        return folders++ > 0;  // stop before the second folder
    });
    EXPECT_EQ(total, 3);
}

} // namespace
