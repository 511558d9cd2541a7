// Vistaro's command line: what it takes, what it refuses, and its usage texts.
#include "vistaro/app/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using vistaro::parse_command_line;

// Each row is parsed on its own and all three fields are compared, so a flag that turned up
// unasked would fail the row as well.
TEST(CommandLine, TakesTheFolderMadeAbsoluteAndTheFlags)
{
    // Read at run time, because a relative folder is resolved against the current directory:
    // "trip" becomes this path plus "/trip".
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::vector<std::string> args;
        std::string folder;
        bool subfolders;
        bool help;
    };
    // The rows also fix that options come in any order, that "--folder X" and "--folder=X" mean
    // the same, and that -h does not stop the parse: the folder after it is still taken.
    const Case cases[] = {
        {{}, "", false, false},
        {{"--folder", "/photos/2024"}, "/photos/2024", false, false},
        {{"--folder", "trip", "--subfolders"}, here + "/trip", true, false},
        {{"--subfolders", "--folder=/a b/é"}, "/a b/é", true, false},
        {{"--help"}, "", false, true},
        {{"-h", "--folder", "/x"}, "/x", false, true},
    };
    for (const auto& c : cases) {
        const auto line = parse_command_line(c.args);
        EXPECT_EQ(line.folder, c.folder);
        EXPECT_EQ(line.subfolders, c.subfolders);
        EXPECT_EQ(line.help, c.help);
    }
}

TEST(CommandLine, RefusesAnythingElse)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An option is not taken as the folder's value, so "--folder --subfolders" fails like a bare
    // "--folder". Refused arguments are gathered into one message in their order.
    const Case cases[] = {
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"/photos", "-x"}, "unrecognized arguments: /photos -x"},
        {{"--folder"}, "argument --folder: expected one argument"},
        {{"--folder", "--subfolders"}, "argument --folder: expected one argument"},
    };
    for (const auto& c : cases) {
        try {
            (void)parse_command_line(c.args);
            // Reached when nothing was thrown; without it an accepted bad line would pass
            // unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const vistaro::UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    EXPECT_EQ(vistaro::usage_text(), "usage: vistaro [-h] [--folder FOLDER] [--subfolders]\n");
    EXPECT_NE(vistaro::help_text().find("Vistaro \u2014 Fast photo browser"), std::string::npos);
    EXPECT_NE(vistaro::help_text().find("--folder FOLDER  Folder to open"), std::string::npos);
}

} // namespace
