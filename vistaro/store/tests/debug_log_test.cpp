// The debug log: its header, the exact line with its millisecond rule and CR LF end, many
// threads at once, and a file that cannot be written.
#include "vistaro/store/debug_log.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// Returns the time point `seconds` after the epoch (with fractions), exact to the microsecond.
system_clock::time_point at(std::int64_t seconds, std::int64_t micros)
{
    return system_clock::time_point{duration_cast<system_clock::duration>(seconds * 1s + micros * 1us)};
}

// Runs the test with the local time in UTC, so the hours are known.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    testing_kit::TempFolder folder;
};

TEST_F(DebugLogTest, TimeTextRoundsTheFractionToMilliseconds)
{
    // 1 700 000 000 s after the epoch is 22:13:20 UTC.
    const struct {
        std::int64_t micros;
        const char* text;
    } cases[] = {
        {0, "22:13:20.000"},       {123000, "22:13:20.123"}, {123400, "22:13:20.123"},
        {999400, "22:13:20.999"},  {999600, "22:13:20.000"}, {5000, "22:13:20.005"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vistaro::DebugLog::time_text(at(1'700'000'000, c.micros)), c.text) << c.micros;
    }
}

TEST_F(DebugLogTest, StartWritesTheHeaderAndEachCallOneLine)
{
    const auto file = folder.path() / "viewer_debug.log";
    testing_kit::write_file(file, "old content\n");
    vistaro::DebugLog log{file, [] { return at(1'700'000'000, 42000); }};
    log.start();
    log._vlog("open_viewer: idx 3, total=10");
    log._vlog("東京 \"quoted\"");
    EXPECT_EQ(testing_kit::read_file(file), "=== Vistaro viewer debug log ===\r\n"
                                            "[22:13:20.042] open_viewer: idx 3, total=10\r\n"
                                            "[22:13:20.042] 東京 \"quoted\"\r\n");
}

TEST_F(DebugLogTest, LinesFromManyThreadsStayWhole)
{
    const auto file = folder.path() / "viewer_debug.log";
    vistaro::DebugLog log{file};
    log.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i) {
                log._vlog("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(200, 'x'));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines{testing_kit::read_file(file)};
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "=== Vistaro viewer debug log ===\r");
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.ends_with(std::string(200, 'x') + "\r")) << line;
        seen.insert(line.substr(15, line.find('x') - 15));
    }
    EXPECT_EQ(seen.size(), 400U);
}

TEST_F(DebugLogTest, AFileThatCannotBeWrittenLosesTheLineQuietly)
{
    const auto file = folder.path() / "no such folder" / "viewer_debug.log";
    vistaro::DebugLog log{file};
    log.start();
    log._vlog("lost");
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
