#include "platform/set_aside.hpp"

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

TEST(SetAside, MovesTheFileBesideItselfAndNeverReplacesAnEarlierCopy)
{
    const testing_kit::TempFolder folder;
    const auto file = folder.path() / "config.json";
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 17;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));

    const std::string contents[] = {"{\"a\": 1,}", "second", "third"};
    const std::string names[] = {"config.json.unreadable-20261217-090507", "config.json.unreadable-20261217-090507-2",
                                 "config.json.unreadable-20261217-090507-3"};
    for (int i = 0; i < 3; ++i) {
        testing_kit::write_file(file, contents[i], 0600);
        const auto moved = platform::set_aside(file, "unreadable", when);
        EXPECT_EQ(moved, folder.path() / names[i]);
        EXPECT_FALSE(fs::exists(file));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(testing_kit::read_file(folder.path() / names[i]), contents[i]) << names[i];
        EXPECT_EQ(testing_kit::mode_of(folder.path() / names[i]), 0600U) << names[i];
    }
    EXPECT_THROW((void)platform::set_aside(file, "unreadable", when), std::system_error) << "nothing to move";
}
