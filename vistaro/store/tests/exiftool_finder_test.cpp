// Finding ExifTool: config.json's path when it names a regular executable file, then the
// suite's search list, then the bare command, over config.json variants and fake programs.
#include "vistaro/store/exiftool_access.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Puts one runnable fake in each place the finder looks, each in a folder of its own, so the
// returned path tells which step of the search gave the answer.
class FinderTest : public ::testing::Test {
protected:
    FinderTest()
    {
        // The name differs from "exiftool", so the search list cannot come upon this program by
        // name; it can be found only through config.json.
        configured = testing_kit::make_fake_exiftool(configured_dir.path(), "my-exiftool").program();
        beside = testing_kit::make_fake_exiftool(program_dir.path()).program();
        on_path = testing_kit::make_fake_exiftool(path_dir.path()).program();
        // Mode 0644 has no execute bit: the file is regular and has an absolute path, so only the
        // missing permission can rule it out.
        testing_kit::write_file(data.path() / "plain-file", "not a program", 0644);
    }

    // Returns what the finder answers for a config.json text (none: no file) and the places.
    std::string find(const std::optional<std::string>& config, bool with_program_dir, bool with_path)
    {
        const auto file = data.path() / "config.json";
        if (config) {
            testing_kit::write_file(file, *config);
        } else {
            // The cases share one folder, so the config.json of the case before must go. Removing
            // a file that is not there is no error.
            fs::remove(file);
        }
        // The relative folder stands first in the PATH text. The finder has to step over it and
        // still reach the absolute folder behind it.
        suite::ExiftoolSearchPlaces places{with_program_dir ? program_dir.path() : fs::path{},
                                           with_path ? "relative/bin:" + path_dir.path().string() : "", {}, {}};
        return vistaro::_auto_find_exiftool(file, places);
    }

    testing_kit::TempFolder data;
    testing_kit::TempFolder configured_dir;
    testing_kit::TempFolder program_dir;
    testing_kit::TempFolder path_dir;
    fs::path configured;
    fs::path beside;
    fs::path on_path;
};

// In the skipped-config cases both later places hold a program, and the one beside the program
// must win over PATH. Turning the places off one after the other then shows the next step.
TEST_F(FinderTest, TriesConfigThenTheSearchListThenTheBareCommand)
{
    // Builds the JSON by joining text, so the path must need no escaping.
    const auto stored = [](const fs::path& path) { return R"({"exiftool_path": ")" + path.string() + "\"}"; };
    const struct {
        std::optional<std::string> config;
        bool program_dir;
        bool path;
        std::string expected;
        const char* what;
    } cases[] = {
        {stored(configured), true, true, configured.string(), "configured program wins"},
        {"\xEF\xBB\xBF" + stored(configured), true, true, configured.string(), "byte-order mark skipped"},
        {stored(configured_dir.path()), true, true, beside.string(), "a folder is skipped"},
        {stored(configured_dir.path() / "gone"), true, true, beside.string(), "a missing file is skipped"},
        {stored(data.path() / "plain-file"), true, true, beside.string(), "a file that cannot run is skipped"},
        {R"({"exiftool_path": "my-exiftool"})", true, true, beside.string(), "a relative path is skipped"},
        {R"({"exiftool_path": ""})", true, true, beside.string(), "an empty path is skipped"},
        {R"({"exiftool_path": 7})", true, true, beside.string(), "a number is skipped"},
        {"{not json", true, true, beside.string(), "broken JSON is skipped"},
        {"[1, 2]", true, true, beside.string(), "a list is skipped"},
        {std::nullopt, true, true, beside.string(), "no config.json"},
        {std::nullopt, false, true, on_path.string(), "absolute PATH folders"},
        {std::nullopt, false, false, "exiftool", "nothing found"},
    };
    // The label is printed on failure, as several cases expect the same path and the values alone
    // would not tell them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(find(c.config, c.program_dir, c.path), c.expected) << c.what;
    }
}

TEST_F(FinderTest, InitRemembersTheFoundProgramForEveryRun)
{
    testing_kit::write_file(data.path() / "config.json", R"({"exiftool_path": ")" + configured.string() + "\"}");
    // The search places are empty, so a full path can come only from config.json.
    vistaro::ExiftoolAccess access{data.path() / "config.json", suite::ExiftoolSearchPlaces{{}, "", {}, {}}};
    // Constructing the access searches nothing; the path appears with init_exiftool.
    EXPECT_EQ(access.exiftool_path(), std::nullopt);
    access.init_exiftool();
    EXPECT_EQ(access.exiftool_path(), configured.string());
    // config.json is only read.
    EXPECT_EQ(testing_kit::read_file(data.path() / "config.json"),
              R"({"exiftool_path": ")" + configured.string() + "\"}");
}

} // namespace
