/*
 * Covers how a working ExifTool is found, tested and remembered. exiftool_candidates() turns the
 * search places into an ordered list, _auto_find_exiftool() tries that list until one program
 * answers, and init_exiftool() and set_exiftool_path() keep the result in memory and in the config
 * file. Fake programs stand in for good, failing and hanging ones and record their calls. The
 * remembered path is shared by the whole process, so it has to be forgotten before each test.
 */
#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/startup.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// Limits each trial in the search test, so that the fake that sleeps for 30 seconds holds it up
// for only two.
constexpr auto QUICK = 2000ms;

class ExiftoolDiscovery : public ::testing::Test {
protected:
    // Each case starts with no ExifTool remembered, whatever an earlier case of this process found.
    void SetUp() override
    {
        ortelo::start_up();
        ortelo::forget_exiftool();
    }

    // Returns a fresh sub-folder of the scratch folder.
    fs::path folder(const std::string& name) const
    {
        fs::create_directories(scratch_.path() / name);
        return scratch_.path() / name;
    }

    testing_kit::TempDataFolder data_;
    testing_kit::TempFolder scratch_;
};

} // namespace

TEST_F(ExiftoolDiscovery, CandidatesAreAbsoluteOrderedAndUnique)
{
    const auto path_dir = folder("path");
    const auto bare = testing_kit::make_fake_exiftool(path_dir, "et-bare");
    ortelo::ExiftoolSearchPlaces places{
        .stored = "/opt/et/exiftool",
        .program_dir = "/opt/prog",
        .path_env = "relative/bin::" + path_dir.string() + ":/usr/bin:.",
        .home = "/home/u",
    };
    // The order is the stored path, the program's folder, PATH, then the fixed places. From PATH,
    // "relative/bin", the empty entry and "." are dropped because they depend on the current
    // folder.
    EXPECT_THAT(ortelo::exiftool_candidates(places),
                ElementsAre("/opt/et/exiftool", "/opt/prog/exiftool", path_dir / "exiftool", "/usr/bin/exiftool",
                            "/usr/local/bin/exiftool", "/home/u/.local/bin/exiftool"));

    // A stored bare command is looked up in the absolute PATH folders only.
    places.stored = "et-bare";
    EXPECT_EQ(ortelo::exiftool_candidates(places).front(), bare.program());
    places.stored = "../exiftool";
    // A relative path with a slash is neither absolute nor a bare command, so it is ignored and
    // the program's folder comes first.
    EXPECT_EQ(ortelo::exiftool_candidates(places).front(), "/opt/prog/exiftool");
}

TEST_F(ExiftoolDiscovery, SearchSkipsBrokenCandidatesAndTakesTheFirstWorkingOne)
{
    const auto failing = testing_kit::make_fake_exiftool(folder("failing"), "exiftool", {.exit_code = 1});
    const auto hanging = testing_kit::make_fake_exiftool(folder("hanging"), "exiftool", {.sleep = 30s});
    const auto working = testing_kit::make_fake_exiftool(folder("working"), "exiftool", {.out = "12.57\n"});
    const auto not_executable = folder("plain") / "exiftool";
    // The script would succeed if it ran, but it is created without execute permission, so the
    // search has to pass over it.
    std::ofstream{not_executable} << "#!/bin/sh\nexit 0\n";

    // Puts every kind of bad candidate ahead of the good one: a missing file, one that fails, one
    // that cannot be executed and one that hangs.
    const ortelo::ExiftoolSearchPlaces places{
        .stored = (folder("gone") / "exiftool").string(),
        .program_dir = failing.program().parent_path(),
        .path_env = not_executable.parent_path().string() + ":" + hanging.program().parent_path().string() + ":" +
                    working.program().parent_path().string(),
        .home = {},
    };
    EXPECT_EQ(ortelo::_auto_find_exiftool(places, QUICK), working.program().string());
    EXPECT_THAT(working.calls(), ElementsAre(ElementsAre("-ver")));
    // One call each shows that the failing and the hanging program were really tried, and not
    // tried again.
    EXPECT_EQ(failing.calls().size(), 1u);
    EXPECT_EQ(hanging.calls().size(), 1u);
}

TEST_F(ExiftoolDiscovery, InitFindsRemembersAndStoresTheWorkingPath)
{
    const auto working = testing_kit::make_fake_exiftool(folder("bin"), "exiftool");
    auto cfg = ortelo::load_config();
    // A stale stored path: the search must get past it and then replace it in the file.
    cfg["exiftool_path"] = (folder("gone") / "exiftool").string();
    cfg["other"] = "kept";
    ortelo::save_config(cfg);
    ::setenv("PATH", (working.program().parent_path().string() + ":/usr/bin:/bin").c_str(), 1);

    // Until a program has been found, the bare command name is the answer.
    EXPECT_EQ(ortelo::_get_exiftool(), "exiftool");
    EXPECT_TRUE(ortelo::init_exiftool());
    EXPECT_EQ(ortelo::_get_exiftool(), working.program().string());
    const auto stored = ortelo::load_config();
    EXPECT_EQ(stored["exiftool_path"], working.program().string());
    // Storing the path must not disturb the other keys in the file.
    EXPECT_EQ(stored["other"], "kept");
}

TEST_F(ExiftoolDiscovery, SetPathTestsBeforeItRemembers)
{
    const auto failing = testing_kit::make_fake_exiftool(folder("failing"), "exiftool", {.exit_code = 2});
    const auto working = testing_kit::make_fake_exiftool(folder("working"), "exiftool");

    // A program that fails, one that does not exist and a relative path are all refused. A refusal
    // changes nothing: the remembered command stays, and no config file is even created.
    EXPECT_FALSE(ortelo::set_exiftool_path(failing.program().string()));
    EXPECT_FALSE(ortelo::set_exiftool_path((folder("gone") / "exiftool").string()));
    EXPECT_FALSE(ortelo::set_exiftool_path("relative/exiftool"));
    EXPECT_EQ(ortelo::_get_exiftool(), "exiftool");
    EXPECT_FALSE(fs::exists(ortelo::app_paths().CONFIG_FILE));

    EXPECT_TRUE(ortelo::set_exiftool_path(working.program().string()));
    EXPECT_EQ(ortelo::_get_exiftool(), working.program().string());
    EXPECT_EQ(ortelo::load_config()["exiftool_path"], working.program().string());
}

TEST_F(ExiftoolDiscovery, TheRealExiftoolPassesTheTest)
{
    // Needs a real ExifTool at this path; the next line finds it through PATH by its bare name.
    EXPECT_TRUE(ortelo::_test_exiftool("/usr/bin/exiftool"));
    EXPECT_TRUE(ortelo::_test_exiftool("exiftool"));
}
