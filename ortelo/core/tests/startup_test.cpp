#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/core/startup.hpp"
#include "platform/folders.hpp"
#include "testing/file_io.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using testing_kit::read_file;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace {

// Splits on CR LF; fails the test on a bare LF.
std::vector<std::string> crlf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF ending";
        if (end == std::string::npos) {
            break;
        }
        const auto line = text.substr(start, end - start);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

} // namespace

// Removes the "HH:MM:SS " prefix of a run log line after checking its form.
std::string without_time(const std::string& line)
{
    EXPECT_THAT(line, MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9] .*"));
    return line.size() > 9 ? line.substr(9) : line;
}

TEST(StartUp, FixesFoldersUnderTheDataFolderAndWritesTheStartLines)
{
    testing_kit::TempDataFolder data;
    const auto log_file = ortelo::start_up();
    const auto paths = ortelo::app_paths();

    EXPECT_EQ(paths.SCRIPT_DIR, platform::program_folder());
    EXPECT_EQ(paths.user_data_dir, data.data_folder());
    EXPECT_EQ(paths.CONFIG_FILE, data.data_folder() / "config.json");
    EXPECT_EQ(paths.CORRUPT_DB, data.data_folder() / "corrupt_images.db");
    EXPECT_EQ(paths.LOG_DIR, data.data_folder() / "log");
    EXPECT_EQ(log_file.parent_path(), paths.LOG_DIR);
    EXPECT_THAT(log_file.filename().string(), MatchesRegex("batch_[0-9]{8}_[0-9]{6}\\.log"));

    const auto lines = crlf_lines(read_file(log_file));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(without_time(lines[0]), "[INFO] " + std::string(60, '='));
    EXPECT_EQ(without_time(lines[1]), "[INFO] Ortelo 1.36 started, log: " + log_file.string());
    EXPECT_THAT(without_time(lines[2]), StartsWith("[INFO] "));
    EXPECT_THAT(lines[2], EndsWith(", platform posix"));

    // The defaults and their derived values hold until stored settings are loaded.
    EXPECT_EQ(ortelo::S.snapshot(), ortelo::DEFAULT_SETTINGS);
    EXPECT_EQ(ortelo::CACHE_RADIUS_METERS.load(), 100.0);
    EXPECT_EQ(ortelo::DEGREE_OFFSET.load(), 100.0 / 111000.0);
    EXPECT_EQ(ortelo::CUSTOM_POI_RADIUS_M.load(), 50.0);
    EXPECT_EQ(ortelo::CLUSTER_RADIUS_M.load(), 30.0);
}

TEST(StartUp, DataFolderThatCannotBeMadeFallsBackToTheProgramFolder)
{
    testing_kit::TempDataFolder data;
    std::ofstream{data.base() / "Ortelo"} << "a file where the folder should be";
    EXPECT_EQ(ortelo::compute_app_paths().user_data_dir, platform::program_folder());
}

TEST(RunLog, RoutesLevelsAndLoggersAndKeepsMultiLineMessagesWhole)
{
    testing_kit::TempFolder folder;
    const auto start = std::chrono::system_clock::now();
    const auto log_file = ortelo::open_run_log(folder.path() / "log", start);
    ortelo::log().info("first\nsecond");
    ortelo::log().warn("careful");
    ortelo::log().error("broken");
    ortelo::log().debug("not shown");
    spdlog::warn("from a library");
    spdlog::info("library chatter is not shown");

    const auto lines = crlf_lines(read_file(log_file));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(without_time(lines[0]), "[INFO] first");
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(without_time(lines[2]), "[WARNING] careful");
    EXPECT_EQ(without_time(lines[3]), "[ERROR] broken");
    EXPECT_EQ(without_time(lines[4]), "[WARNING] from a library");
}

TEST(RunLog, TwoStartsInOneSecondShareTheFile)
{
    testing_kit::TempFolder folder;
    const auto start = std::chrono::system_clock::now();
    const auto first = ortelo::open_run_log(folder.path(), start);
    ortelo::write_start_lines(first);
    const auto second = ortelo::open_run_log(folder.path(), start);
    ortelo::write_start_lines(second);
    EXPECT_EQ(first, second);
    const auto lines = crlf_lines(read_file(first));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(without_time(lines[3]), "[INFO] " + std::string(60, '='));
}

TEST(RunLog, UnopenableFolderLogsToStandardError)
{
    testing_kit::TempFolder folder;
    std::ofstream{folder.path() / "log"} << "a file where the folder should be";
    EXPECT_TRUE(ortelo::open_run_log(folder.path() / "log", std::chrono::system_clock::now()).empty());
    ortelo::log().info("still logging");
}

TEST(RunLog, ALogFileOnAFullDiskIsToldOnceInPlainWordsAndNeverByTheLoggingLibrary)
{
    testing_kit::TempFolder folder;
    testing_kit::FullFilesystem disk{folder.path()};
    if (!disk.available()) {
        GTEST_SKIP() << disk.failure();
    }
    disk.fill();
    const auto log_file = ortelo::open_run_log(folder.path() / "log", std::chrono::system_clock::now());
    ASSERT_FALSE(log_file.empty());
    ::testing::internal::CaptureStderr();
    ortelo::write_start_lines(log_file);
    ortelo::log().error("broken");
    spdlog::warn("from a library");
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "The disk that holds \"" + log_file.string() + "\" is full, so the rest of this run is not logged.\n");
}
