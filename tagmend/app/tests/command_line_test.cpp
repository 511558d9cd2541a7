#include "tagmend/app/command_line.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TagmendCommandLine, TakesAFolderOnlyInItsTwoForms)
{
    // The folders that exist for these cases.
    const std::set<std::string_view> folders{"/photos", "photos/trip", "--folder", "/photos/Beach 🏖"};
    const auto is_folder = [&folders](std::string_view text) { return folders.count(text) > 0; };
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--folder", "/photos"}, "/photos"},
        {{"--folder", "/photos", "/elsewhere"}, "/photos"},
        {{"--folder", "photos/trip"}, "photos/trip"},           // relative, unchanged
        {{"--folder", "/missing"}, std::nullopt},
        {{"--folder", "/photos/a.jpg"}, std::nullopt},          // a file
        {{"/photos"}, "/photos"},
        {{"/photos/Beach 🏖"}, "/photos/Beach 🏖"},
        {{"/photos/a.jpg"}, std::nullopt},
        {{"--folder"}, "--folder"},                             // alone: a folder name like any other
        {{"/photos", "photos/trip"}, std::nullopt},             // two folders without the option
        {{"--FOLDER", "/photos"}, std::nullopt},                // the option is case-sensitive
        {{""}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += "[" + a + "]";
        }
        EXPECT_EQ(tagmend::folder_from_command_line(c.args, is_folder), c.expected) << shown;
    }
}

} // namespace
