#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets or, for nothing, removes an environment variable.
void set_variable(const char* name, const std::optional<std::string>& value)
{
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

} // namespace

TEST(Folders, LocalAppDataFollowsTheEnvironment)
{
    struct Case {
        std::optional<std::string> local_app_data;
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/data/local", "/xdg", "/home/u", "/data/local"},
        {"", "/xdg", "/home/u", "/xdg"},
        {std::nullopt, "/xdg/share", "/home/u", "/xdg/share"},
        {std::nullopt, "relative/share", "/home/u", "/home/u/.local/share"},
        {"", "", "/home/u", "/home/u/.local/share"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share"},
    };
    for (const auto& c : cases) {
        set_variable("LOCALAPPDATA", c.local_app_data);
        set_variable("XDG_DATA_HOME", c.xdg_data_home);
        set_variable("HOME", c.home);
        EXPECT_EQ(platform::local_app_data(), c.expected)
            << c.local_app_data.value_or("(unset)") << " " << c.xdg_data_home.value_or("(unset)");
    }
}

TEST(Folders, HomeFallsBackToThePasswordDatabase)
{
    ::setenv("HOME", "/somewhere/home", 1);
    EXPECT_EQ(platform::home_folder(), fs::path{"/somewhere/home"});
    ::unsetenv("HOME");
    const auto home = platform::home_folder();
    EXPECT_TRUE(home.is_absolute()) << home;
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::local_app_data(), home / ".local" / "share");
}

TEST(Folders, ProgramFolderHoldsTheRunningExecutable)
{
    const auto folder = platform::program_folder();
    ASSERT_TRUE(folder.is_absolute());
    EXPECT_TRUE(fs::exists(folder / "platform_tests"));
}
