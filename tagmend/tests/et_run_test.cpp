// Finding ExifTool and one-shot runs: the search order, the remembered path, "exiftool not
// found", the exact command line, output whatever the exit code, and the time-out.
#include "tagmend/engine/et_run.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Search places made only of the given folders.
tagmend::ExiftoolSearchPlaces places(const fs::path& program_dir, const std::string& path_env)
{
    return tagmend::ExiftoolSearchPlaces{program_dir, path_env, {}, {}};
}

// Returns an argument list for the command line made of options.
suite::ExiftoolArgs command_line(std::initializer_list<std::string> texts)
{
    suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
    for (const auto& text : texts) {
        args.option(text);
    }
    return args;
}

TEST(FindExiftool, TheOneBesideTheProgramWinsAndStaysRemembered)
{
    const testing_kit::TempFolder program;
    const testing_kit::TempFolder on_path;
    const auto beside = testing_kit::make_fake_exiftool(program.path());
    (void)testing_kit::make_fake_exiftool(on_path.path());
    tagmend::ExiftoolLocator locator{places(program.path(), "relative/bin:" + on_path.path().string())};
    EXPECT_EQ(locator.find_exiftool(), beside.program().string());
    fs::remove(beside.program());
    EXPECT_EQ(locator.find_exiftool(), beside.program().string());
}

TEST(FindExiftool, SearchesPathWhenNothingIsBesideTheProgramAndSkipsFilesItCannotRun)
{
    const testing_kit::TempFolder program;
    const testing_kit::TempFolder on_path;
    std::ofstream{program.path() / "exiftool"} << "not executable";
    const auto found = testing_kit::make_fake_exiftool(on_path.path());
    tagmend::ExiftoolLocator locator{places(program.path(), on_path.path().string())};
    EXPECT_EQ(locator.find_exiftool(), found.program().string());
}

TEST(FindExiftool, NothingFoundSearchesAgainAndRunsFail)
{
    const testing_kit::TempFolder empty;
    tagmend::ExiftoolLocator locator{places(empty.path(), empty.path().string())};
    EXPECT_FALSE(locator.find_exiftool().has_value());
    const auto late = testing_kit::make_fake_exiftool(empty.path());
    EXPECT_EQ(locator.find_exiftool(), late.program().string());

    tagmend::ExiftoolLocator none{places({}, "")};
    try {
        (void)tagmend::et_run(none, command_line({"-ver"}));
        ADD_FAILURE() << "no error";
    } catch (const tagmend::ExiftoolNotFound& error) {
        EXPECT_STREQ(error.what(), "exiftool not found");
    }
}

TEST(EtRun, RunsThePathThenDashPThenTheArgumentsAndReturnsStandardOutput)
{
    const testing_kit::TempFolder folder;
    const auto fake = testing_kit::make_fake_exiftool(folder.path(), "exiftool",
                                                      testing_kit::FakeBehaviour{.exit_code = 1, .out = "", .err = "bad"});
    tagmend::ExiftoolLocator locator{places(folder.path(), "")};
    EXPECT_EQ(tagmend::et_run(locator, command_line({"-ver"})), "");
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-P", "-ver"}));

    fake.set_behaviour(testing_kit::FakeBehaviour{.exit_code = 0, .sleep = std::chrono::seconds{5}, .out = "late"});
    EXPECT_THROW((void)tagmend::et_run(locator, command_line({"-ver"}), std::chrono::milliseconds{200}),
                 suite::ExiftoolTimeout);
}

TEST(EtRun, TheRealExiftoolAnswers)
{
    tagmend::ExiftoolLocator locator{places({}, testing_kit::exiftool_program().parent_path().string())};
    EXPECT_EQ(tagmend::et_run(locator, command_line({"-ver"})), "12.57\n");
}

} // namespace
