#include "platform/temp_file.hpp"

#include "testing/scoped_env.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;
using testing_kit::mode_of;
using testing_kit::read_file;
using testing_kit::TempFolder;

TEST(TempFile, IsPrivateInTheTemporaryFolderAndGoesWithTheObject)
{
    const TempFolder folder;
    const testing_kit::ScopedEnv tmpdir("TMPDIR", folder.path().string());
    ASSERT_EQ(platform::temp_folder(), folder.path());
    fs::path path;
    {
        const platform::TempFile file{"args-", ".txt"};
        path = file.path();
        EXPECT_EQ(path.parent_path(), folder.path());
        EXPECT_TRUE(path.filename().string().starts_with("args-"));
        EXPECT_EQ(path.extension(), ".txt");
        EXPECT_EQ(mode_of(path), 0600U);
        EXPECT_EQ(fs::file_size(path), 0U);

        file.write(std::string{"long first content\n\0x", 22});
        file.write(std::string{"a\0b", 3});
        EXPECT_EQ(read_file(path), std::string("a\0b", 3));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempFile, ReleasedFileStaysAndMovedFileGoesOnce)
{
    const TempFolder folder;
    fs::path kept;
    fs::path moved_path;
    {
        platform::TempFile released{folder.path(), "keep-", ""};
        kept = released.release();
        EXPECT_TRUE(released.path().empty());

        platform::TempFile first{folder.path(), "move-", ".tmp"};
        moved_path = first.path();
        platform::TempFile second{std::move(first)};
        EXPECT_EQ(second.path(), moved_path);
    }
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(moved_path));
}

TEST(TempFile, TemporaryFolderIgnoresRelativeOrMissingTmpdir)
{
    for (const char* value : {"relative/tmp", "/no/such/folder/anywhere", ""}) {
        const testing_kit::ScopedEnv tmpdir("TMPDIR", value);
        EXPECT_EQ(platform::temp_folder(), fs::path{"/tmp"}) << value;
    }
    const testing_kit::ScopedEnv tmpdir("TMPDIR", "");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(platform::temp_folder(), fs::path{"/tmp"});
}

TEST(TempFile, CreationInAMissingFolderThrows)
{
    const TempFolder folder;
    EXPECT_THROW(platform::TempFile(folder.path() / "missing", "x-", ""), std::system_error);
}

TEST(WriteFileAtomically, ReplacesTheFileWithTheGivenMode)
{
    const TempFolder folder;
    const auto target = testing_kit::write_file(folder.path() / "config.json", "old", 0644);

    platform::write_file_atomically(target, "new content");
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_EQ(mode_of(target), 0600U);

    platform::write_file_atomically(folder.path() / "fresh.txt", "",
                                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_file(folder.path() / "fresh.txt"), "");
    EXPECT_EQ(mode_of(folder.path() / "fresh.txt"), 0640U);

    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator{folder.path()}, fs::directory_iterator{}), 2);
}

TEST(WriteFileAtomically, FailureLeavesTheTargetAndNoTemporaryFile)
{
    const TempFolder folder;
    // A folder in the target's place cannot be replaced by a file.
    const auto target = folder.path() / "settings";
    fs::create_directory(target);
    testing_kit::write_file(target / "inside.txt", "kept");

    EXPECT_THROW(platform::write_file_atomically(target, "new"), std::system_error);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(read_file(target / "inside.txt"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator{folder.path()}, fs::directory_iterator{}), 1);

    // A missing folder fails too.
    EXPECT_THROW(platform::write_file_atomically(folder.path() / "missing" / "x.json", "new"), std::system_error);
}
