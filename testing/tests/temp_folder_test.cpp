#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace testing_kit {
namespace {

std::optional<std::string> env(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

TEST(TempFolder, LivesUnderTmpdirAndGoesWithItsContent)
{
    const TempFolder base;
    // Put back before `base` goes, so later cases of this process never see a deleted TMPDIR.
    const ScopedEnv tmpdir("TMPDIR", base.path().string());
    std::filesystem::path inner_path;
    {
        const TempFolder inner;
        inner_path = inner.path();
        EXPECT_EQ(inner_path.parent_path(), base.path());
        EXPECT_TRUE(std::filesystem::is_directory(inner_path));
        std::filesystem::create_directories(inner_path / "a" / "b");
        std::ofstream(inner_path / "a" / "b" / "file.txt") << "content";
    }
    EXPECT_FALSE(std::filesystem::exists(inner_path));
    EXPECT_TRUE(std::filesystem::exists(base.path()));
}

TEST(TempFolder, TwoFoldersDiffer)
{
    const TempFolder first;
    const TempFolder second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(first.path().is_absolute());
}

TEST(TempDataFolder, PointsLocalAppDataAtItAndRestoresAnEarlierValue)
{
    ASSERT_EQ(::setenv("LOCALAPPDATA", "/earlier/value", 1), 0);
    {
        const TempDataFolder data;
        EXPECT_EQ(env("LOCALAPPDATA"), data.base().string());
        EXPECT_EQ(data.data_folder(), data.base() / "Ortelo");
        EXPECT_TRUE(std::filesystem::is_directory(data.base()));
    }
    EXPECT_EQ(env("LOCALAPPDATA"), "/earlier/value");
}

TEST(TempDataFolder, RemovesLocalAppDataWhenItWasUnset)
{
    ASSERT_EQ(::unsetenv("LOCALAPPDATA"), 0);
    std::filesystem::path base;
    {
        const TempDataFolder data;
        base = data.base();
        EXPECT_TRUE(env("LOCALAPPDATA").has_value());
    }
    EXPECT_FALSE(env("LOCALAPPDATA").has_value());
    EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(TempDataFolder, NestedFoldersUnwindInOrder)
{
    ASSERT_EQ(::setenv("LOCALAPPDATA", "", 1), 0);
    {
        const TempDataFolder outer;
        {
            const TempDataFolder inner;
            EXPECT_EQ(env("LOCALAPPDATA"), inner.base().string());
        }
        EXPECT_EQ(env("LOCALAPPDATA"), outer.base().string());
    }
    EXPECT_EQ(env("LOCALAPPDATA"), "");
}

} // namespace
} // namespace testing_kit
