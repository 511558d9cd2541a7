// The photo browser's ExifTool runs: hostile values written through an argument file and read
// back exactly with the real ExifTool, the head of every argument file, output whatever the exit
// code, the time-out, and the bare command before ExifTool was searched.
#include "vistaro/store/exiftool_access.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points TMPDIR at a fresh folder, so argument and value files can be counted.
class EtRunTest : public ::testing::Test {
protected:
    // The four folders are members, so they exist before this body changes TMPDIR. None of them
    // can therefore land in the folder that temp_files counts.
    EtRunTest() { ::setenv("TMPDIR", temp_.path().c_str(), 1); }
    // The destructor body runs before the members are destroyed, so TMPDIR stops naming the folder
    // before that folder goes.
    ~EtRunTest() override { ::unsetenv("TMPDIR"); }

    // Returns the number of files left in the temporary folder and its subfolders.
    [[nodiscard]] std::size_t temp_files() const { return testing_kit::files_under(temp_.path()).size(); }

    // Returns an access whose config.json names `program`, already searched.
    std::unique_ptr<vistaro::ExiftoolAccess> access_for(const fs::path& program)
    {
        // The stream is a temporary: it is closed at the end of this statement, so the text is on
        // disk before init_exiftool reads it. The path goes into the JSON unescaped and must hold
        // no quote or backslash.
        std::ofstream{data_.path() / "config.json"} << R"({"exiftool_path": ")" << program.string() << "\"}";
        auto access = std::make_unique<vistaro::ExiftoolAccess>(data_.path() / "config.json",
                                                                 suite::ExiftoolSearchPlaces{{}, "", {}, {}});
        // Without this call the access has no path and its runs use the bare command, as
        // BeforeTheSearchTheBareCommandIsFoundThroughPath shows.
        access->init_exiftool();
        return access;
    }

    testing_kit::TempFolder temp_;
    testing_kit::TempFolder data_;
    testing_kit::TempFolder photos_;
    testing_kit::TempFolder bin_;
};

TEST_F(EtRunTest, HostileValuesArriveExactly)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "hostile.jpg");
    const auto access = access_for(testing_kit::exiftool_program());
    // An ExifTool argument file holds one argument a line and skips lines that begin with "#".
    // Written plainly, "x\n-if\n1" would become three arguments, with -if and its condition among
    // them.
    const std::string values[] = {
        "line one\nline two", "# not a comment", "  leading and trailing  ", "$HOME and $(id)", "@ -@ file",
        "東京", "x\n-if\n1", "tab\there", "\"quoted\" 'single' \\back\\",
    };
    for (const auto& value : values) {
        suite::ExiftoolArgs args;
        // The same photo is rewritten on each pass; -overwrite_original keeps ExifTool from
        // leaving a backup copy beside it.
        args.option("-overwrite_original").assign("XMP-dc:Description", value).file(photo.string());
        const auto run = access->_et_run(args);
        EXPECT_EQ(run.exit_code, 0) << value << run.err;
        // Each value differs from the one before, so ExifTool has a real change to count on each
        // pass.
        EXPECT_NE(run.out.find("1 image files updated"), std::string::npos) << value << run.out;
        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), value) << value;
    }
    EXPECT_EQ(temp_files(), 0U);
}

TEST_F(EtRunTest, EveryArgumentFileStartsWithTheHeadAndErrorsComeBackWithTheOutput)
{
    // The exit code is 1 while both streams carry text: the run must return all three to the
    // caller and not throw.
    const auto fake =
        testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {.exit_code = 1, .out = "printed\n", .err = "Error: x\n"});
    const auto access = access_for(fake.program());
    suite::ExiftoolArgs args;
    args.option("-json").file("/photos/a.jpg");
    const auto run = access->_et_run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "printed\n");
    EXPECT_EQ(run.err, "Error: x\n");
    const auto calls = fake.call_records();
    ASSERT_EQ(calls.size(), 1U);
    ASSERT_EQ(calls[0].argument_files.size(), 1U);
    // The four options of the head come first, then the caller's arguments in the order they were
    // added. The head sets UTF-8 for values and for file names, and -P keeps the file's time.
    EXPECT_EQ(calls[0].argument_files[0], "-P\n-charset\nutf8\n-charset\nfilename=utf8\n-json\n/photos/a.jpg\n");
    EXPECT_EQ(temp_files(), 0U);
}

TEST_F(EtRunTest, ATimeOutKillsTheRunAndLeavesNoChildAndNoFile)
{
    // The fake sleeps 30 s against a limit of 200 ms, so the run can end in time only by being
    // killed.
    const auto fake = testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {.sleep = 30s});
    const auto access = access_for(fake.program());
    suite::ExiftoolArgs args;
    args.option("-json").file("/photos/a.jpg");
    EXPECT_THROW((void)access->_et_run(args, 200ms), suite::ExiftoolTimeout);
    // With WNOHANG, waitpid gives 0 while a child still runs and a process id for one that ended
    // but was not collected. Only -1 with ECHILD shows that no child is left. errno must be read
    // before another call can change it.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(temp_files(), 0U);
}

TEST_F(EtRunTest, ValueFilesGoWithTheirArgumentList)
{
    const auto fake = testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {.sleep = 30s});
    const auto access = access_for(fake.program());
    {
        // The inner scope destroys the argument list before the files are counted, because a value
        // file may live as long as the list that made it.
        suite::ExiftoolArgs args;
        args.option("-overwrite_original").assign("XMP-dc:Description", "  needs a value file").file("/photos/a.jpg");
        EXPECT_THROW((void)access->_et_run(args, 100ms), suite::ExiftoolTimeout);
    }
    EXPECT_EQ(temp_files(), 0U);
}

TEST_F(EtRunTest, BeforeTheSearchTheBareCommandIsFoundThroughPath)
{
    const auto fake = testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {.out = "12.57\n"});
    // The value is copied into a string, since the setenv that follows may invalidate the pointer
    // getenv returned.
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str(), 1);
    // init_exiftool is left out on purpose. The fake's folder stands first in PATH, so the fake is
    // found before an installed ExifTool.
    const vistaro::ExiftoolAccess access{data_.path() / "config.json", suite::ExiftoolSearchPlaces{}};
    suite::ExiftoolArgs args;
    args.option("-ver");
    const auto run = access._et_run(args);
    ::setenv("PATH", old_path.c_str(), 1);
    // The run worked through the bare command and did not trigger a search: the stored path is
    // still empty.
    EXPECT_EQ(access.exiftool_path(), std::nullopt);
    EXPECT_EQ(run.out, "12.57\n");
    EXPECT_EQ(fake.calls().size(), 1U);
}

TEST_F(EtRunTest, StartFailureReachesTheCaller)
{
    // The configured file does not exist and the search places are empty, so the access falls back
    // to the bare command. PATH then names just bin_, where this test puts no program, and the
    // start must fail.
    const auto access = access_for(bin_.path() / "missing");
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", bin_.path().c_str(), 1);
    suite::ExiftoolArgs args;
    args.option("-ver");
    // A program that cannot be started is reported by an exception, unlike one that ran and ended
    // with an error code.
    EXPECT_THROW((void)access->_et_run(args), suite::ExiftoolStartError);
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(temp_files(), 0U);
}

} // namespace
