// The temporary file a killed ExifTool write leaves beside a photo: removed by the next write of
// the one-shot runner and of the persistent process once nobody holds it and it has settled; a
// file a live writer holds is left and its photo fails with "another program is writing this
// photo"; the photo itself is never touched. Against the real ExifTool, killed half-way.
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/leftover_temp.hpp"
#include "suite/exiftool/write_report.hpp"
#include "platform/child_process.hpp"
#include "platform/file_holders.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/real_files.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using suite::LeftoverTemp;

// Returns the temporary file ExifTool writes for `photo`.
fs::path temp_of(const fs::path& photo)
{
    return photo.string() + std::string{suite::EXIFTOOL_TEMP_SUFFIX};
}

// Starts the real ExifTool writing `photo` and kills it (SIGKILL) as soon as its temporary file
// appears, again until one run was caught half-way; returns whether one was.
bool kill_a_write_half_way(const fs::path& photo)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        platform::ChildProcess writer{{testing_kit::exiftool_program().string(), "-P", "-overwrite_original",
                                       "-XMP-dc:Subject+=killed " + std::to_string(attempt), photo.string()}};
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(temp_of(photo))) {
                writer.kill();
                return true;
            }
            if (writer.wait_until(std::chrono::steady_clock::now())) {
                break;  // finished before it was caught: try again
            }
        }
    }
    return false;
}

// Timing whose clock runs `ahead` of the system clock and whose pauses advance it.
struct FakeTiming {
    std::chrono::milliseconds ahead{0};
    std::vector<std::chrono::milliseconds> pauses{};

    suite::LeftoverTiming timing(std::chrono::milliseconds settle = 5s)
    {
        return suite::LeftoverTiming{
            .settle = settle,
            .poll = 100ms,
            .now = [this] { return std::chrono::system_clock::now() + ahead; },
            .sleep =
                [this](std::chrono::milliseconds pause) {
                    pauses.push_back(pause);
                    ahead += pause;
                },
        };
    }
};

// A real ExifTool runner with the given leftover timing.
suite::ExiftoolRunner runner_with(const suite::LeftoverTiming& timing)
{
    suite::ExiftoolProfile profile;
    profile.program = [] { return testing_kit::exiftool_program().string(); };
    profile.file_head = {"-P", "-charset", "utf8"};
    profile.default_timeout = 60s;
    profile.leftover = timing;
    return suite::ExiftoolRunner{profile};
}

// Returns the write of one keyword to `photo`.
suite::ExiftoolArgs keyword_write(const fs::path& photo, const std::string& keyword)
{
    suite::ExiftoolArgs args;
    args.option("-overwrite_original").assign("XMP-dc:Subject", keyword, "+=").file(photo.string());
    return args;
}

class LeftoverTempTest : public ::testing::Test {
protected:
    testing_kit::TempFolder folder;
    fs::path photo = testing_kit::copy_real_file("phone-heic-with-gps.heic", folder.path(), "photo.heic");
};

TEST_F(LeftoverTempTest, AWriteKilledHalfWayNoLongerBlocksTheNextWriteOfEitherRunner)
{
    const std::string before = testing_kit::read_file(photo);
    ASSERT_TRUE(kill_a_write_half_way(photo));
    ASSERT_TRUE(fs::exists(temp_of(photo)));
    // The killed write never reached the photo.
    EXPECT_EQ(testing_kit::read_file(photo), before);

    FakeTiming clock;
    const auto run = runner_with(clock.timing()).run_argument_file(keyword_write(photo, "after the kill"));
    const suite::WriteOutcome outcome = suite::judge_write(run, 1, false);
    EXPECT_TRUE(outcome.all_written) << run.out << run.err;
    EXPECT_FALSE(fs::exists(temp_of(photo)));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), std::vector<std::string>{"after the kill"});

    // The same through the persistent process (Tagmend's writes).
    ASSERT_TRUE(kill_a_write_half_way(photo));
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string(), {}, clock.timing()};
    const suite::BatchReply reply = batch.execute_reply(keyword_write(photo, "after the second kill"));
    const suite::WriteReport report = suite::parse_write_report(reply.out, reply.err);
    EXPECT_EQ(report.updated, 1U) << reply.out << reply.err;
    EXPECT_FALSE(fs::exists(temp_of(photo)));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"),
              (std::vector<std::string>{"after the kill", "after the second kill"}));
}

TEST_F(LeftoverTempTest, AFileALiveWriterHoldsIsLeftAndThePhotoIsReportedAsBeingWritten)
{
    const fs::path temp = testing_kit::write_file(temp_of(photo), "half a photo");
    platform::ChildProcess writer{{"tail", "-f", temp.string()}};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (platform::held_open(temp) != true && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(platform::held_open(temp), true);

    FakeTiming clock{.ahead = 60s};
    EXPECT_EQ(suite::clear_leftover_temp(photo, clock.timing()), LeftoverTemp::in_use);
    std::vector<std::string> logged;
    suite::ExiftoolProfile profile;
    profile.program = [] { return testing_kit::exiftool_program().string(); };
    profile.leftover = clock.timing();
    profile.log = [&logged](suite::ExiftoolLogLevel, const std::string& line) { logged.push_back(line); };
    const auto run = suite::ExiftoolRunner{profile}.run_argument_file(keyword_write(photo, "second writer"));
    const suite::WriteOutcome outcome = suite::judge_write(run, 1, false);
    EXPECT_FALSE(outcome.all_written);
    EXPECT_EQ(outcome.reason, "Error: another program is writing this photo - " + photo.string());
    EXPECT_EQ(suite::parse_write_report(run.out, run.err).error_files, std::vector<std::string>{photo.string()});
    EXPECT_EQ(logged, std::vector<std::string>{"another program is writing this photo: " + photo.string()});
    EXPECT_EQ(testing_kit::read_file(temp), "half a photo");
    EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(LeftoverTempTest, AnUnheldFileIsRemovedOnlyOnceItHasSettled)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds ahead;  // how far the clock is past the file's last change
        bool gone_while_watched;          // its writer renames it while it is watched
        LeftoverTemp expected;
        bool temp_left;
    };
    for (const Case& c : {
             Case{"settled long ago", 60s, false, LeftoverTemp::removed, false},
             Case{"just written: watched until it settles", 0ms, false, LeftoverTemp::removed, false},
             Case{"renamed by its writer while watched", 0ms, true, LeftoverTemp::none, false},
         }) {
        SCOPED_TRACE(c.what);
        const fs::path temp = testing_kit::write_file(temp_of(photo), "half a photo");
        FakeTiming clock{.ahead = c.ahead};
        suite::LeftoverTiming timing = clock.timing(1s);
        if (c.gone_while_watched) {
            timing.sleep = [&temp, &clock](std::chrono::milliseconds pause) {
                clock.pauses.push_back(pause);
                fs::remove(temp);
            };
        }
        EXPECT_EQ(suite::clear_leftover_temp(photo, timing), c.expected);
        EXPECT_EQ(fs::exists(temp), c.temp_left);
        EXPECT_TRUE(fs::exists(photo));
        if (c.ahead >= 1s) {
            EXPECT_TRUE(clock.pauses.empty());
        } else {
            EXPECT_FALSE(clock.pauses.empty());
            for (const auto pause : clock.pauses) {
                EXPECT_LE(pause, 100ms);
            }
        }
        fs::remove(temp);
    }
    // Nothing beside the photo, and something that is not a plain file, are left as they are.
    EXPECT_EQ(suite::clear_leftover_temp(photo), LeftoverTemp::none);
    fs::create_directory(temp_of(photo));
    FakeTiming clock{.ahead = 60s};
    EXPECT_EQ(suite::clear_leftover_temp(photo, clock.timing()), LeftoverTemp::kept);
    EXPECT_TRUE(fs::is_directory(temp_of(photo)));
}

TEST(NameOtherWriters, ExifToolsTemporaryFileLineNamesThePhotoBeingWritten)
{
    struct Case {
        std::string err;
        std::string named;
    };
    for (const Case& c : {
             Case{"Error: Temporary file already exists: /p/a.jpg_exiftool_tmp\n",
                  "Error: another program is writing this photo - /p/a.jpg\n"},
             Case{"Warning: x - /p/b.jpg\r\nError: Temporary file already exists: /p/b c.jpg_exiftool_tmp",
                  "Warning: x - /p/b.jpg\r\nError: another program is writing this photo - /p/b c.jpg"},
             Case{"Error: File not found - /p/c.jpg\n", "Error: File not found - /p/c.jpg\n"},
             Case{"", ""},
         }) {
        EXPECT_EQ(suite::name_other_writers(c.err), c.named) << c.err;
    }
}

} // namespace
