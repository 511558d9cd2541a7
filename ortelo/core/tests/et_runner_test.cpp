/*
 * Runs _et_run() against a fake ExifTool whose exit code, output and delay each test chooses, then
 * checks the result, the run log and the files left behind. The fake also records its calls and
 * the argument files it was given.
 */
#include "ortelo/core/et_runner.hpp"
#include "testing/file_io.hpp"
#include "testing/scoped_env.hpp"

#include "metadata_fixture.hpp"

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using ortelo_test::MetadataTest;

class EtRunnerTest : public MetadataTest {
protected:
    [[nodiscard]] bool temp_is_empty() const { return testing_kit::files_under(temp_.path()).empty(); }

    // TMPDIR points here, so an argument file that a run fails to remove shows up in
    // temp_is_empty().
    testing_kit::TempFolder temp_;
    testing_kit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};  // put back before `temp_` goes
};

TEST_F(EtRunnerTest, UnexpectedExitCodeIsLoggedWithAtMost300CharactersOfStandardError)
{
    const std::string err = "  " + std::string(150, 'e') + std::string(100, 'x') + "é" + std::string(200, 'z') + "\n";
    const auto fake = use_fake_exiftool({.exit_code = 1, .out = "printed\n", .err = err});
    suite::ExiftoolArgs args;
    args.option("-json").file("/p/東京.jpg");
    const auto run = ortelo::_et_run(args);
    EXPECT_EQ(run.out, "printed\n");
    EXPECT_EQ(run.exit_code, 1);
    // The blanks around the text are trimmed before it is cut: 150 + 100 + 1 + 49 = 300. The é has
    // two bytes but counts as one character, and the cut must not split such a character.
    const std::string expected = "[WARNING] exiftool rc=1, stderr=" + std::string(150, 'e') + std::string(100, 'x') +
                                 "é" + std::string(49, 'z') + "\r\n";
    EXPECT_NE(run_log().find(expected), std::string::npos) << run_log();
    const auto records = fake.call_records();
    ASSERT_EQ(records.size(), 2U); // "-ver", then the run
    // The runner puts its own options ahead of the caller's, one argument a line, so the path
    // travels as UTF-8.
    EXPECT_EQ(records[1].argument_files.at(0),
              "-P\n-charset\nutf8\n-charset\nfilename=utf8\n-json\n/p/東京.jpg\n");
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(EtRunnerTest, ExitCode2OfALeadingConditionIsNotLogged)
{
    (void)use_fake_exiftool({.exit_code = 2, .out = "    1 image files updated\n"});
    // Exit code 2 is an expected answer when the command begins with -if, so it must not be logged
    // as a failure.
    suite::ExiftoolArgs args;
    args.option("-if").option("1").file("/p/a.jpg").next_command().option("-ver");
    (void)ortelo::_et_run(args);
    EXPECT_EQ(run_log().find("exiftool rc="), std::string::npos);
}

TEST_F(EtRunnerTest, TimeOutIsLoggedAndThrownAndLeavesNoArgumentFile)
{
    (void)use_fake_exiftool({.sleep = 20s});
    suite::ExiftoolArgs args;
    args.option("-ver");
    EXPECT_THROW((void)ortelo::_et_run(args, 400ms), suite::ExiftoolTimeout);
    EXPECT_NE(run_log().find("[ERROR] exiftool TIMEOUT 0.4s"), std::string::npos) << run_log();
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(EtRunnerTest, MissingExiftoolIsLoggedAndThrown)
{
    const auto fake = use_fake_exiftool({});
    // Removed after it was set as the program to use, so the failure comes from starting it and
    // not from finding it.
    std::filesystem::remove(fake.program());
    suite::ExiftoolArgs args;
    args.option("-ver");
    EXPECT_THROW((void)ortelo::_et_run(args), suite::ExiftoolStartError);
    EXPECT_NE(run_log().find("[ERROR] exiftool exception: "), std::string::npos) << run_log();
    EXPECT_TRUE(temp_is_empty());
}

TEST(EtRunnerText, ShowsTimeOutsInSeconds)
{
    EXPECT_EQ(ortelo::timeout_seconds_text(30s), "30");
    EXPECT_EQ(ortelo::timeout_seconds_text(1500ms), "1.5");
}

} // namespace
