#include "platform/program_search.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Writes a small script at `path` with the given permission bits.
void write_program(const fs::path& path, fs::perms perms = fs::perms::owner_all)
{
    fs::create_directories(path.parent_path());
    std::ofstream{path} << "#!/bin/sh\nexit 0\n";
    fs::permissions(path, perms);
}

} // namespace

TEST(ProgramSearch, AbsolutePathFoldersDropEmptyAndRelativeEntries)
{
    const auto folders = platform::absolute_path_folders("/usr/bin::bin:./tools:/opt/x/:");
    ASSERT_EQ(folders.size(), 2U);
    EXPECT_EQ(folders[0], fs::path{"/usr/bin"});
    EXPECT_EQ(folders[1], fs::path{"/opt/x/"});
    EXPECT_TRUE(platform::absolute_path_folders("").empty());
}

TEST(ProgramSearch, FindsTheFirstNameInTheProgramFolderThenInPathFolders)
{
    testing_kit::TempFolder top;
    const auto program_dir = top.path() / "programs";
    const auto path_a = top.path() / "path_a";
    const auto path_b = top.path() / "path_b";
    fs::create_directories(program_dir);
    fs::create_directories(path_a);
    fs::create_directories(path_b);
    const std::string path_env = "relative:" + path_a.string() + ":" + path_b.string();

    struct Case {
        const char* what;
        std::vector<fs::path> programs;      // executable files made for the case
        std::vector<fs::path> others;        // files that are not executable programs
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"nothing anywhere", {}, {}, std::nullopt},
        {"program folder first", {program_dir / "Vistaro", path_a / "vistaro"}, {}, program_dir / "Vistaro"},
        {"first name within a folder", {program_dir / "Vistaro", program_dir / "vistaro"}, {}, program_dir / "vistaro"},
        {"PATH folders in order", {path_b / "vistaro", path_a / "Vistaro"}, {}, path_a / "Vistaro"},
        {"not executable, a folder", {path_b / "vistaro"}, {program_dir / "vistaro", path_a / "vistaro" / "x"},
         path_b / "vistaro"},
        {"relative PATH entry never searched", {top.path() / "relative" / "vistaro"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& folder : {program_dir, path_a, path_b, top.path() / "relative"}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        for (const auto& p : c.programs) {
            write_program(p);
        }
        for (const auto& p : c.others) {
            write_program(p, fs::perms::owner_read | fs::perms::owner_write);
        }
        // The working folder holds a program of the name too: it is never taken.
        const auto old_cwd = fs::current_path();
        fs::current_path(top.path());
        const auto found = platform::find_program({"vistaro", "Vistaro"}, program_dir, path_env);
        fs::current_path(old_cwd);
        EXPECT_EQ(found, c.expected);
    }
}

TEST(ProgramSearch, NamesWithASlashAreNeverTried)
{
    testing_kit::TempFolder top;
    write_program(top.path() / "dist" / "ortelo");
    EXPECT_EQ(platform::find_program({"dist/ortelo", "../dist/ortelo"}, top.path(), ""), std::nullopt);
    EXPECT_FALSE(platform::is_executable_file("dist/ortelo"));
    EXPECT_TRUE(platform::is_executable_file(top.path() / "dist" / "ortelo"));
}
