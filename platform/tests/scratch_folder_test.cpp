// The program's own folder for short-lived files: its place and mode, a name someone else took,
// and the clearing at start of the files whose process ended.
#include "platform/child_process.hpp"
#include "platform/scratch_folder.hpp"
#include "testing/file_io.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScratchFolderTest : public ::testing::Test {
protected:
    // The folder scratch_folder() should use.
    [[nodiscard]] fs::path own_folder() const
    {
        return temp_.path() / ("platform_tests-" + std::to_string(::geteuid()));
    }

    testing_kit::TempFolder temp_;
    testing_kit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};  // put back before `temp_` goes
};

TEST_F(ScratchFolderTest, FilesGoToTheProgramsOwnClosedFolderNamedWithTheProcess)
{
    const platform::TempFile file = platform::scratch_file("et_", ".args");
    EXPECT_EQ(file.path().parent_path(), own_folder());
    EXPECT_EQ(testing_kit::mode_of(own_folder()), 0700U);
    EXPECT_EQ(testing_kit::mode_of(file.path()), 0600U);
    const std::string name = file.path().filename().string();
    EXPECT_TRUE(name.starts_with("et_" + std::to_string(::getpid()) + "-")) << name;
    EXPECT_TRUE(name.ends_with(".args")) << name;
}

TEST_F(ScratchFolderTest, ANameTakenByALinkOrAnOpenFolderIsNotUsedAsItIs)
{
    const testing_kit::TempFolder elsewhere;
    fs::create_directory_symlink(elsewhere.path(), own_folder());
    EXPECT_EQ(platform::scratch_folder(), temp_.path());
    fs::remove(own_folder());
    fs::create_directory(own_folder());
    fs::permissions(own_folder(), fs::perms::all);
    EXPECT_EQ(platform::scratch_folder(), own_folder());
    EXPECT_EQ(testing_kit::mode_of(own_folder()), 0700U) << "an own folder open to others is closed";
}

TEST_F(ScratchFolderTest, ClearingRemovesOnlyTheFilesOfProcessesThatEnded)
{
    // The id of a process that has ended.
    int ended = 0;
    {
        platform::ChildProcess child{{"true"}};
        ended = child.pid();
        ASSERT_TRUE(child.wait_until(std::chrono::steady_clock::now() + 10s).has_value());
    }
    const platform::TempFile mine = platform::scratch_file("et_", ".args");
    const fs::path left = testing_kit::write_file(own_folder() / ("et_" + std::to_string(ended) + "-a1B2c3.args"), "");
    const fs::path value = testing_kit::write_file(own_folder() / ("et_value_" + std::to_string(ended) + "-zzzzzz.txt"), "");
    const fs::path other = testing_kit::write_file(own_folder() / "notes.txt", "");
    platform::clear_scratch_folder();
    EXPECT_TRUE(fs::exists(mine.path()));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(value));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
