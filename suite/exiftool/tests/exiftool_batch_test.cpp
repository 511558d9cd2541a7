// The persistent -stay_open ExifTool against the real ExifTool: framing of replies, exact values,
// time-outs and restarts, a process killed from outside, concurrent callers, closing, and no
// orphan when the owning program is killed.
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"
#include "testing/xmp_packet.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using suite::ExiftoolArgs;
using suite::ExiftoolBatch;

constexpr const char* kHolderVariable = "SUITE_EXIFTOOL_BATCH_HOLDER";

// Returns the real ExifTool's path.
std::string exiftool()
{
    return testing_kit::exiftool_program().string();
}

// Returns an argument list of plain options.
ExiftoolArgs options(std::initializer_list<std::string> texts)
{
    ExiftoolArgs args;
    for (const auto& text : texts) {
        args.option(text);
    }
    return args;
}

// Returns whether a process id names a running (not dead, not zombie) process.
bool process_alive(int pid)
{
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

// Returns the file's modification time in nanoseconds.
long long mtime_ns(const fs::path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

TEST(ExiftoolBatch, AReplyCarriesTheWarningsOfItsRequest)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "catalogue.jpg");
    testing_kit::put_xmp_packet(photo, testing_kit::CATALOGUE_XMP_PACKET);
    ExiftoolBatch batch{exiftool()};
    ExiftoolArgs write;
    write.option("-overwrite_original").assign("XMP-photoshop:City", "Bergen").file(photo.string());
    for (int round = 0; round < 2; ++round) {
        const suite::BatchReply reply = batch.execute_reply(write);
        const auto report = suite::parse_write_report(reply.out, reply.err);
        EXPECT_EQ(report.updated, 0U);
        EXPECT_EQ(report.unchanged, 1U);
        EXPECT_EQ(reply.err, "Warning: [minor] Fixed incorrect URI for xmlns:photoshop - " + photo.string());
        EXPECT_EQ(suite::refused_unchanged(report), 1U);
    }
    // A request without warnings has an empty error text, and plain requests still work between.
    EXPECT_NE(batch.execute(options({"-ver"})), "");
    ExiftoolArgs read;
    read.option("-XMP-photoshop:City").file(photo.string());
    const suite::BatchReply clean = batch.execute_reply(read);
    EXPECT_EQ(clean.err, "");
    EXPECT_NE(clean.out.find("Oslo"), std::string::npos);
}

TEST(ExiftoolBatch, RepliesEndAtTheirMarkerAndEmptyRequestsWork)
{
    ExiftoolBatch batch{exiftool()};
    EXPECT_EQ(batch.execute(options({"-ver"})), "12.57");
    EXPECT_EQ(batch.execute(ExiftoolArgs{}), "");
    EXPECT_EQ(batch.execute(options({"-echo", "one", "-echo", "two"})), "one\ntwo");
    // Two commands in one request: both replies, the markers left out.
    ExiftoolArgs two = options({"-echo", "first"});
    two.next_command().option("-ver");
    EXPECT_EQ(batch.execute(two), "first\n12.57");
    EXPECT_THROW((void)batch.execute(ExiftoolArgs{suite::ArgumentChannel::command_line}), std::invalid_argument);
}

TEST(ExiftoolBatch, HostileValuesArriveExactlyAndRepliesKeepTheirLines)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "p.jpg");
    const std::vector<std::string> values{"first line\n\n  third line", "\n-if\n1", "#not a comment",
                                          "  leading and trailing  ", "$HOME @ \"q\"", "東京 café"};
    ExiftoolBatch batch{exiftool()};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        const auto before = mtime_ns(photo);
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        ExiftoolArgs write;
        write.option("-overwrite_original");
        suite::mark_iptc_utf8(write);
        write.assign("XMP-dc:Description", value).assign("IPTC:Caption-Abstract", value);
        write.file(photo.string());
        const std::string reply = batch.execute(write);
        EXPECT_NE(reply.find("1 image files updated"), std::string::npos) << reply;
        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), value);
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), value);
        // Written without -P: the photo gets a new modification time.
        EXPECT_GT(mtime_ns(photo), before);

        ExiftoolArgs read;
        read.option("-b").option("-XMP-dc:Description").file(photo.string());
        EXPECT_EQ(batch.execute(read), value);
    }
}

TEST(ExiftoolBatch, BytesThatAreNotUtf8AreReplacedNotFatal)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "latin.jpg");
    const fs::path comment = folder.path() / "comment.bin";
    std::ofstream{comment, std::ios::binary} << "caf\xE9";
    const auto tagged = testing_kit::run_exiftool({"-overwrite_original", "-Comment<=" + comment.string(), photo.string()});
    ASSERT_EQ(tagged.exit_code, 0) << tagged.err;

    ExiftoolBatch batch{exiftool()};
    ExiftoolArgs read;
    read.option("-s3").option("-Comment").file(photo.string());
    EXPECT_EQ(batch.execute(read), "caf\xEF\xBF\xBD");
    EXPECT_EQ(batch.execute(options({"-ver"})), "12.57");
}

TEST(ExiftoolBatch, EveryKindOfLineEndEndsALineAndEmptyLinesStay)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "ends.jpg");
    ExiftoolBatch batch{exiftool()};
    ExiftoolArgs write;
    write.option("-overwrite_original").assign("XMP-dc:Description", "crlf\r\nlone cr\rlf\n\n end").file(photo.string());
    ASSERT_NE(batch.execute(write).find("1 image files updated"), std::string::npos);
    ExiftoolArgs read;
    read.option("-b").option("-XMP-dc:Description").file(photo.string());
    EXPECT_EQ(batch.execute(read), "crlf\nlone cr\nlf\n\n end");
}

TEST(ExiftoolBatch, ATimeOutRestartsTheProcessAndTheNextReplyIsItsOwn)
{
    ExiftoolBatch batch{exiftool()};
    const int first_pid = batch.process_id();
    EXPECT_EQ(batch.execute(options({"-echo", "late"}), std::chrono::milliseconds{0}), suite::EXIFTOOL_TIMEOUT_REPLY);
    EXPECT_NE(batch.process_id(), first_pid);
    EXPECT_FALSE(process_alive(first_pid));
    EXPECT_EQ(batch.execute(options({"-echo", "mine"})), "mine");
}

TEST(ExiftoolBatch, AProcessKilledFromOutsideIsRestartedByTheNextRequest)
{
    ExiftoolBatch batch{exiftool()};
    ASSERT_EQ(batch.execute(options({"-ver"})), "12.57");
    ASSERT_EQ(::kill(batch.process_id(), SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    EXPECT_EQ(batch.execute(options({"-ver"})), suite::EXIFTOOL_TIMEOUT_REPLY);
    EXPECT_EQ(batch.execute(options({"-ver"})), "12.57");
}

TEST(ExiftoolBatch, ConcurrentCallersEachGetTheirOwnReply)
{
    ExiftoolBatch batch{exiftool()};
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&batch, &wrong, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string text = "thread " + std::to_string(t) + " call " + std::to_string(i);
                if (batch.execute(options({"-echo", text})) != text) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ExiftoolBatch, CloseEndsTheProcessTwiceWithoutErrorAndRefusesLaterRequests)
{
    ExiftoolBatch batch{exiftool()};
    const int pid = batch.process_id();
    batch.close();
    batch.close();
    EXPECT_FALSE(process_alive(pid));
    EXPECT_THROW((void)batch.execute(options({"-ver"})), std::logic_error);
}

TEST(ExiftoolBatch, AMissingProgramCannotStart)
{
    EXPECT_THROW(ExiftoolBatch{"/nonexistent/exiftool"}, suite::ExiftoolStartError);
}

// Not a check of its own: the program the orphan check starts and kills.
TEST(ExiftoolBatchHolder, HoldsAProcessUntilKilled)
{
    if (std::getenv(kHolderVariable) == nullptr) {
        GTEST_SKIP() << "runs only as the helper of NoOrphanWhenTheOwningProgramIsKilled";
    }
    ExiftoolBatch batch{exiftool()};
    (void)batch.execute(options({"-ver"}));
    std::cout << "\nexiftool_pid=" << batch.process_id() << "\n" << std::flush;
    std::this_thread::sleep_for(std::chrono::seconds{60});
}

TEST(ExiftoolBatch, NoOrphanWhenTheOwningProgramIsKilled)
{
    ::setenv(kHolderVariable, "1", 1);
    platform::ChildProcess holder{{fs::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=ExiftoolBatchHolder.HoldsAProcessUntilKilled"}};
    std::string out;
    std::string err;
    const auto has_pid = [](const std::string& text) {
        const auto at = text.find("exiftool_pid=");
        return at != std::string::npos && text.find('\n', at) != std::string::npos;
    };
    ASSERT_TRUE(holder.read_until(out, err, has_pid, std::chrono::steady_clock::now() + std::chrono::seconds{30}))
        << out << err;
    const auto at = out.find("exiftool_pid=") + std::string{"exiftool_pid="}.size();
    const int exiftool_pid = std::stoi(out.substr(at));
    ASSERT_TRUE(process_alive(exiftool_pid));

    ::kill(holder.pid(), SIGKILL);
    holder.kill();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (process_alive(exiftool_pid) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    EXPECT_FALSE(process_alive(exiftool_pid));
}

} // namespace
