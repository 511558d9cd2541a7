#include "suite/data_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "suite-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error{"mkdtemp failed"};
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    // Returns the folder's absolute path.
    [[nodiscard]] const fs::path& path() const noexcept { return path_; }

private:
    fs::path path_;
};

// Returns the permission bits of `path`.
unsigned mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777u;
}

// Returns the folder holding this test executable.
fs::path executable_folder()
{
    return fs::canonical("/proc/self/exe").parent_path();
}

} // namespace

TEST(DataFolder, MakesAPrivateFolderWithItsParentsUnderLocalAppData)
{
    ScratchFolder scratch;
    const auto base = scratch.path() / "not" / "there";
    ASSERT_EQ(::setenv("LOCALAPPDATA", base.c_str(), 1), 0);

    const auto folder = suite::data_folder();
    EXPECT_EQ(folder, base / "Ortelo");
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(DataFolder, MakesTheFolderPrivateWhateverTheUmask)
{
    ScratchFolder scratch;
    ASSERT_EQ(::setenv("LOCALAPPDATA", scratch.path().c_str(), 1), 0);
    const mode_t old_mask = ::umask(0277);
    const auto folder = suite::data_folder();
    ::umask(old_mask);
    EXPECT_EQ(folder, scratch.path() / "Ortelo");
    EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(DataFolder, LeavesTheModeOfAnExistingFolderAlone)
{
    ScratchFolder scratch;
    ASSERT_EQ(::setenv("LOCALAPPDATA", scratch.path().c_str(), 1), 0);
    const auto existing = scratch.path() / "Ortelo";
    fs::create_directory(existing);
    ASSERT_EQ(::chmod(existing.c_str(), 0750), 0);
    std::ofstream{existing / "keep.txt"} << "kept";

    EXPECT_EQ(suite::data_folder(), existing);
    EXPECT_EQ(mode_of(existing), 0750u);
    EXPECT_TRUE(fs::exists(existing / "keep.txt"));
}

TEST(DataFolder, FallsBackToTheProgramFolderWhenAFileTakesTheName)
{
    ScratchFolder scratch;
    ASSERT_EQ(::setenv("LOCALAPPDATA", scratch.path().c_str(), 1), 0);
    std::ofstream{scratch.path() / "Ortelo"} << "not a folder";

    EXPECT_EQ(suite::data_folder(), executable_folder());
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "Ortelo"));
}

TEST(DataFolder, FallsBackToTheProgramFolderWhenTheBaseCannotBeMade)
{
    ScratchFolder scratch;
    std::ofstream{scratch.path() / "file"} << "x";
    const auto base = scratch.path() / "file" / "below";
    ASSERT_EQ(::setenv("LOCALAPPDATA", base.c_str(), 1), 0);

    EXPECT_EQ(suite::data_folder(), executable_folder());
}

TEST(DataFolder, UsesXdgDataHomeWhenLocalAppDataIsEmpty)
{
    ScratchFolder scratch;
    ASSERT_EQ(::setenv("LOCALAPPDATA", "", 1), 0);
    ASSERT_EQ(::setenv("XDG_DATA_HOME", scratch.path().c_str(), 1), 0);

    const auto folder = suite::data_folder();
    EXPECT_EQ(folder, scratch.path() / "Ortelo");
    EXPECT_TRUE(fs::is_directory(folder));
}
