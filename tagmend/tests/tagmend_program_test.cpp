#include "platform/child_process.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/top_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Returns the path of the built program.
std::string tagmend_program()
{
    return (fs::path{SUITE_BINARY_DIR} / "bin" / "tagmend").string();
}

// Unsets DISPLAY for the object's life.
class NoDisplay {
public:
    NoDisplay()
    {
        if (const char* display = std::getenv("DISPLAY")) {
            old_ = display;
        }
        ::unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (old_) {
            ::setenv("DISPLAY", old_->c_str(), 1);
        }
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(TagmendProgram, WithoutADisplaySaysTkCouldNotStartAfterMakingItsFolders)
{
    testing_kit::TempDataFolder data;
    const NoDisplay no_display;
    const auto result = platform::run_process({tagmend_program()}, 60s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, ::testing::StartsWith("Tk could not start: "));
    EXPECT_TRUE(fs::is_directory(data.data_folder() / "thumbcache"));
}

TEST(TagmendProgram, OpensItsWindowWithAFolderAndEndsWhenItIsClosed)
{
    testing_kit::TempDataFolder data;
    testing_kit::TempFolder photos;
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--folder", photos.path().string()},
                                                 {photos.path().string()},
                                                 {"--folder", (photos.path() / "missing").string()}}) {
        std::vector<std::string> argv{tagmend_program()};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(argv.size());
        const auto run = tk::testing::run_window_program(argv, 60s);
        EXPECT_TRUE(run.window_opened) << run.err;
        EXPECT_EQ(run.title, "Tagmend");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST(TagmendProgram, HelpPrintsTheUsageAndAnUnknownOptionIsRefusedWithStatusTwo)
{
    testing_kit::TempDataFolder data;
    const NoDisplay no_display;  // neither answer may need a window
    for (const char* help : {"--help", "-h"}) {
        const auto result = platform::run_process({tagmend_program(), help}, 60s);
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_EQ(result.exit_code, 0) << help;
        EXPECT_THAT(result.out, ::testing::StartsWith("usage: tagmend [-h] [[--folder] FOLDER]\n"));
        EXPECT_THAT(result.out, ::testing::HasSubstr("--folder FOLDER"));
        EXPECT_EQ(result.err, "");
    }
    const auto refused = platform::run_process({tagmend_program(), "--bogus"}, 60s);
    ASSERT_TRUE(refused.started) << refused.error;
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "usage: tagmend [-h] [[--folder] FOLDER]\ntagmend: error: unrecognized arguments: --bogus\n");
    EXPECT_FALSE(fs::exists(data.data_folder() / "thumbcache"));  // nothing made on disk
}

} // namespace
