// The hand-off file: which records the photo browser takes, and when the file goes.
#include "vistaro/host/handoff_file.hpp"

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace fs = std::filesystem;

// A hand-off file's content, what it gives and whether it is deleted.
struct HandoffCase {
    std::optional<std::string> content; // nothing: no file
    vistaro::StartupArgs expected;
    bool deleted;
};

// The cases split on whether the content parses as a JSON object. An object is consumed and its
// file deleted even when its values have the wrong type: {"folder": 42, "subfolders": "yes"}
// leaves both arguments at their defaults. Cut-off JSON, an array, a bare string and an empty file
// change nothing and stay on disk.
TEST(HandoffFile, TakesOnlyTextFoldersAndBooleanFlagsAndDeletesOnlyRecords)
{
    const HandoffCase cases[] = {
        {std::nullopt, {"", false}, false},
        {R"({"folder": "/photos/2024", "subfolders": true})", {"/photos/2024", true}, true},
        {R"({"folder": "/ph\u00f6tos/caf\u00e9 'x'\n"})", {"/ph\xc3\xb6tos/caf\xc3\xa9 'x'\n", false}, true},
        {R"({"subfolders": true})", {"", true}, true},
        {R"({"folder": 42, "subfolders": "yes"})", {"", false}, true},
        {R"({"folder": ["/a"], "subfolders": 1})", {"", false}, true},
        {R"({"folder": "/a", "subfolders": null})", {"/a", false}, true},
        {R"({"folder": "/a", )", {"", false}, false},
        {R"(["/a", true])", {"", false}, false},
        {R"("just text")", {"", false}, false},
        {"", {"", false}, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps a file that one case leaves behind from being read by
        // the next.
        const testing_kit::TempFolder data;
        const fs::path file = data.path() / ".vistaro_open";
        if (c.content) {
            testing_kit::write_file(file, *c.content);
        }
        vistaro::StartupArgs args;
        vistaro::take_handoff(data.path(), args);
        EXPECT_EQ(args, c.expected) << c.content.value_or("(no file)");
        // With no content the file is absent from the start, so its absence is expected although
        // `deleted` is false.
        EXPECT_EQ(!fs::exists(file), c.deleted || !c.content) << c.content.value_or("(no file)");
    }
}

TEST(HandoffFile, AFileThatCannotBeDeletedStillDeliversItsValues)
{
    const testing_kit::TempFolder data;
    const fs::path file = data.path() / ".vistaro_open";
    testing_kit::write_file(file, R"({"folder": "/photos", "subfolders": true})");
    // Deleting a file needs write permission on its folder; read and execute still let the file be
    // found and opened.
    fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec);
    vistaro::StartupArgs args;
    vistaro::take_handoff(data.path(), args);
    fs::permissions(data.path(), fs::perms::owner_all);
    EXPECT_EQ(args, (vistaro::StartupArgs{"/photos", true}));
}

TEST(HandoffFile, AFolderInsteadOfAFileChangesNothing)
{
    const testing_kit::TempFolder data;
    fs::create_directory(data.path() / ".vistaro_open");
    // Starting from values other than the defaults shows that the arguments are left alone, not
    // reset.
    vistaro::StartupArgs args{"/given", true};
    vistaro::take_handoff(data.path(), args);
    EXPECT_EQ(args, (vistaro::StartupArgs{"/given", true}));
    EXPECT_TRUE(fs::is_directory(data.path() / ".vistaro_open"));
}

} // namespace
