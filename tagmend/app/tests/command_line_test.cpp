/*
 * Checks how the arguments become a start folder and a verdict on the options, without opening a
 * window or touching the disk. One table goes through folder_from_command_line() with a made-up
 * folder test, the other through check_options(), whose verdict and message are compared. The
 * argument lists leave out the program name, so an empty list means a plain start.
 */
#include "tagmend/app/command_line.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TagmendCommandLine, TakesAFolderOnlyInItsTwoForms)
{
    // The folders that exist for these cases.
    const std::set<std::string_view> folders{"/photos", "photos/trip", "--folder", "/photos/Beach 🏖"};
    // A path is a folder here only if it is in the set. "--folder" is in it too, so that the
    // option standing alone can be accepted as a folder name.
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
            // The brackets keep arguments apart in a failure text: one empty argument reads "[]",
            // while no arguments read as nothing.
            shown += "[" + a + "]";
        }
        EXPECT_EQ(tagmend::folder_from_command_line(c.args, is_folder), c.expected) << shown;
    }
}

} // namespace

namespace {

TEST(TagmendCommandLine, HelpAndUnknownOptionsAreAnsweredBeforeTheWindow)
{
    using tagmend::OptionsVerdict;
    struct Case {
        std::vector<std::string> args;
        OptionsVerdict verdict;
        std::string message;
    };
    // Help outranks an unknown option, even one that stands before it. In "/photos --folder -x"
    // the option comes second, so it takes no value: the message lists both it and "-x", but not
    // "/photos".
    const Case cases[] = {
        {{}, OptionsVerdict::run, ""},
        {{"--folder", "/photos"}, OptionsVerdict::run, ""},
        {{"--folder", "-odd folder"}, OptionsVerdict::run, ""},  // the folder after the option is a value
        {{"--folder"}, OptionsVerdict::run, ""},
        {{"/photos"}, OptionsVerdict::run, ""},
        {{"-"}, OptionsVerdict::run, ""},
        {{"--help"}, OptionsVerdict::help, ""},
        {{"-h"}, OptionsVerdict::help, ""},
        {{"/photos", "--help"}, OptionsVerdict::help, ""},
        {{"--bogus", "--help"}, OptionsVerdict::help, ""},
        {{"--bogus"}, OptionsVerdict::usage_error, "unrecognized arguments: --bogus"},
        {{"--FOLDER", "/photos"}, OptionsVerdict::usage_error, "unrecognized arguments: --FOLDER"},
        {{"/photos", "--folder", "-x"}, OptionsVerdict::usage_error, "unrecognized arguments: --folder -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto check = tagmend::check_options(c.args);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.message, c.message);
    }
    EXPECT_EQ(tagmend::usage_text(), "usage: tagmend [-h] [[--folder] FOLDER]\n");
    // The help must open with the exact usage text, so a change to one has to reach the other.
    EXPECT_TRUE(tagmend::help_text().starts_with(tagmend::usage_text()));
    EXPECT_NE(tagmend::help_text().find("--folder FOLDER"), std::string::npos);
}

} // namespace
