// The suite's folder scan with a caller's suffix set, and what it does when the opened folder
// cannot be listed.
#include "suite/folder_scan.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <array>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(FolderScan, TakesOnlyTheGivenSuffixes)
{
    const testing_kit::TempFolder folder;
    for (const char* name : {"a.JPG", "b.gif", "c.txt", ".gif"}) {
        testing_kit::write_file(folder.path() / name, "x");
    }
    constexpr std::array<std::string_view, 1> gifs{".gif"};
    EXPECT_EQ(suite::scan_files(folder.path(), false, gifs), std::vector<std::string>{(folder.path() / "b.gif").string()});
    const struct {
        const char* name;
        bool taken;
    } names[] = {{"x.GIF", true}, {"x.gif.txt", false}, {".gif", false}, {"gif", false}, {"a.b.gif", true}};
    for (const auto& n : names) {
        EXPECT_EQ(suite::has_suffix_in(n.name, gifs), n.taken) << n.name;
    }
}

TEST(FolderScan, TheOpenedFoldersListingErrorIsTheCallersChoice)
{
    // A folder whose listing fails for root too: a directory stream on a removed folder works,
    // so use a folder without the search right only when not root.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root lists every folder";
    }
    const testing_kit::TempFolder folder;
    const auto closed = folder.path() / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::none);
    constexpr std::array<std::string_view, 1> jpgs{".jpg"};
    EXPECT_TRUE(suite::scan_files(closed, false, jpgs).empty());
    EXPECT_THROW((void)suite::scan_files(closed, true, jpgs, suite::TopFolderError::reach_caller), fs::filesystem_error);
    fs::permissions(closed, fs::perms::owner_all);
}

} // namespace
