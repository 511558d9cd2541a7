#include "suite/exiftool/exiftool_runner.hpp"
#include "testing/scoped_env.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Points TMPDIR at a fresh folder for the test's process, so argument files can be counted.
class RunnerTest : public ::testing::Test {
protected:
    // Returns the number of files in the temporary folder and its subfolders.
    [[nodiscard]] std::size_t temp_files() const { return testing_kit::files_under(temp_.path()).size(); }

    // A runner for `program` with a two-argument head.
    static suite::ExiftoolRunner runner_for(const std::filesystem::path& program)
    {
        suite::ExiftoolProfile profile;
        profile.program = [program] { return program.string(); };
        profile.file_head = {"-P", "-charset", "utf8"};
        profile.command_line_head = {"-charset", "utf8"};
        profile.default_timeout = 20s;
        return suite::ExiftoolRunner{profile};
    }

    testing_kit::TempFolder temp_;
    testing_kit::TempFolder bin_;
    // Set once both folders exist (so `bin_` is not counted) and put back before they go.
    testing_kit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
};

TEST_F(RunnerTest, ArgumentFileCarriesTheHeadBeforeEveryCommandAndIsRemoved)
{
    const auto fake = testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {.exit_code = 1, .out = "out\n", .err = "bad\n"});
    suite::ExiftoolArgs args;
    args.option("-q").file("/p/a.jpg").next_command().option("-json").file("/p/東京.jpg");
    const auto run = runner_for(fake.program()).run_argument_file(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "out\n");
    EXPECT_EQ(run.err, "bad\n");

    const auto calls = fake.call_records();
    ASSERT_EQ(calls.size(), 1U);
    ASSERT_EQ(calls[0].args.size(), 2U);
    EXPECT_EQ(calls[0].args[0], "-@");
    // In the program's own folder of the temporary folder, named with the process id, so a file a
    // killed run leaves can be told from a running one's.
    const auto file = std::filesystem::path{calls[0].args[1]};
    EXPECT_EQ(file.parent_path().parent_path(), temp_.path());
    EXPECT_EQ(file.parent_path().filename(), "suite_exiftool_tests-" + std::to_string(::geteuid()));
    EXPECT_TRUE(file.filename().string().starts_with("et_" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(file.extension(), ".args");
    ASSERT_EQ(calls[0].argument_files.size(), 1U);
    EXPECT_EQ(calls[0].argument_files[0],
              "-P\n-charset\nutf8\n-q\n/p/a.jpg\n-execute\n-P\n-charset\nutf8\n-json\n/p/東京.jpg\n");
    EXPECT_EQ(temp_files(), 0U);
}

TEST_F(RunnerTest, CommandLineRunPassesEachArgumentAsOneElement)
{
    const auto fake = testing_kit::make_fake_exiftool(bin_.path());
    suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
    args.assign("XMP-dc:Description", "two\nlines").file("/p/a b.jpg").next_command().option("-ver");
    (void)runner_for(fake.program()).run_command_line(args);
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-charset", "utf8", "-XMP-dc:Description=two\nlines", "/p/a b.jpg",
                                                  "-execute", "-charset", "utf8", "-ver"}));
}

TEST_F(RunnerTest, TimeOutKillsTheRunAndLeavesNoArgumentFile)
{
    const auto fake = testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {.sleep = 20s});
    suite::ExiftoolArgs args;
    args.assign("XMP-dc:Description", "\nvalue in a file").file("/p/a.jpg");
    try {
        (void)runner_for(fake.program()).run_argument_file(args, 300ms);
        FAIL() << "no time-out";
    } catch (const suite::ExiftoolTimeout& timeout) {
        EXPECT_EQ(timeout.timeout(), 300ms);
        EXPECT_STREQ(timeout.what(), "exiftool timed out after 0.3s");
    }
    EXPECT_EQ(fake.calls().size(), 1U);
    // Only the value file of the still living argument list remains.
    EXPECT_EQ(temp_files(), 1U);
}

TEST_F(RunnerTest, MissingProgramIsAStartErrorAndLeavesNoArgumentFile)
{
    suite::ExiftoolArgs args;
    args.option("-ver");
    EXPECT_THROW((void)runner_for(bin_.path() / "nowhere" / "exiftool").run_argument_file(args),
                 suite::ExiftoolStartError);
    EXPECT_THROW((void)runner_for(bin_.path() / "nowhere" / "exiftool").run_command_line(args),
                 suite::ExiftoolStartError);
    EXPECT_EQ(temp_files(), 0U);
}

TEST_F(RunnerTest, HoldsTheCallersLockOnlyForTheRun)
{
    // An ExifTool that says it started and then runs until the test lets it end.
    const auto started = bin_.path() / "started";
    const auto release = bin_.path() / "release";
    const auto program = testing_kit::write_file(bin_.path() / "exiftool",
                                                 "#!/bin/sh\n: > '" + started.string() + "'\nwhile [ ! -e '" +
                                                     release.string() + "' ]; do sleep 0.01; done\necho 12.57\n",
                                                 0755);
    const auto runner = runner_for(program);
    std::mutex lock;
    suite::ExiftoolArgs args;
    args.option("-ver");
    std::thread other{[&] { (void)runner.run_argument_file(args, 60s, &lock); }};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(std::filesystem::exists(started)) << "the run never started";
    const bool taken = lock.try_lock();
    EXPECT_FALSE(taken) << "the run does not hold the lock";
    if (taken) {
        lock.unlock();
    }
    testing_kit::write_file(release, "", 0644);
    other.join();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

} // namespace
