#include "testing/fake_exiftool.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "testing/temp_folder.hpp"

namespace testing_kit {
namespace {

using ::testing::ElementsAre;

// Runs the program with the arguments and a time-out of ten seconds.
platform::ProcessResult run(const std::filesystem::path& program, std::vector<std::string> args,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    args.insert(args.begin(), program.string());
    return platform::run_process(args, timeout);
}

TEST(FakeExiftool, RecordsExactArgumentsOfEveryCall)
{
    const TempFolder folder;
    const FakeExiftool fake = make_fake_exiftool(folder.path());
    EXPECT_EQ(fake.program(), folder.path() / "exiftool");

    const std::vector<std::string> hostile{"-XMP-dc:Description=two\nlines", "", "  blanks  ", "$HOME",
                                           "it's \"quoted\"", "-n", "\\0", "東京"};
    ASSERT_TRUE(run(fake.program(), hostile).started);
    ASSERT_TRUE(run(fake.program(), {}).started);
    ASSERT_TRUE(run(fake.program(), {"-ver"}).started);

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0], hostile);
    EXPECT_TRUE(calls[1].empty());
    EXPECT_THAT(calls[2], ElementsAre("-ver"));
}

TEST(FakeExiftool, RecordsArgumentFiles)
{
    const TempFolder folder;
    const FakeExiftool fake = make_fake_exiftool(folder.path(), "exiftool-fake");
    const std::filesystem::path args_file = folder.path() / "args.txt";
    std::ofstream(args_file, std::ios::binary) << "-IPTC:City=Köln\n-overwrite_original\n/photos/a.jpg\n";

    ASSERT_TRUE(run(fake.program(), {"-charset", "filename=utf8", "-@", args_file.string()}).started);
    const auto records = fake.call_records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_THAT(records[0].args, ElementsAre("-charset", "filename=utf8", "-@", args_file.string()));
    EXPECT_THAT(records[0].argument_files, ElementsAre("-IPTC:City=Köln\n-overwrite_original\n/photos/a.jpg\n"));
}

TEST(FakeExiftool, AnswersAsTold)
{
    const TempFolder folder;
    const FakeExiftool fake = make_fake_exiftool(
        folder.path(), "exiftool", {.exit_code = 3, .out = "    1 image files updated\n", .err = "Warning: odd\n"});
    const auto first = run(fake.program(), {"a.jpg"});
    EXPECT_EQ(first.exit_code, 3);
    EXPECT_EQ(first.out, "    1 image files updated\n");
    EXPECT_EQ(first.err, "Warning: odd\n");

    fake.set_behaviour({.exit_code = 0, .out = "12.57\n"});
    const auto second = run(fake.program(), {"-ver"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "12.57\n");
    EXPECT_EQ(second.err, "");
}

TEST(FakeExiftool, ACallKilledWhileSleepingIsStillRecorded)
{
    const TempFolder folder;
    const FakeExiftool fake = make_fake_exiftool(folder.path(), "exiftool", {.sleep = std::chrono::seconds(30)});
    const auto result = run(fake.program(), {"slow.jpg"}, std::chrono::milliseconds(300));
    EXPECT_TRUE(result.timed_out);
    EXPECT_THAT(fake.calls(), ElementsAre(ElementsAre("slow.jpg")));
}

TEST(FakeExiftool, FolderWithAQuoteInItsName)
{
    const TempFolder folder;
    const std::filesystem::path odd = folder.path() / "it's here";
    std::filesystem::create_directory(odd);
    const FakeExiftool fake = make_fake_exiftool(odd, "exiftool", {.exit_code = 1});
    EXPECT_EQ(run(fake.program(), {"x"}).exit_code, 1);
    EXPECT_THAT(fake.calls(), ElementsAre(ElementsAre("x")));
}

} // namespace
} // namespace testing_kit
