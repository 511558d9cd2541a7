#include "ortelo/pipeline/command_line.hpp"

#include "suite/path_key.hpp"

#include <gtest/gtest.h>

namespace ortelo {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, HeadlessIsTakenOutWhereverItStandsAndTheRestIsReadInOrder)
{
    struct Case {
        std::vector<std::string> arguments;
        CommandLine expected;
    };
    const std::vector<Case> cases{
        {{}, {false, {}, false, "", ""}},
        {{"--headless"}, {true, {}, false, "", ""}},
        {{"/photos"}, {false, {"/photos"}, false, "", ""}},
        {{"--headless", "--mode", "ai", "p.jpg"}, {true, {"--mode", "ai", "p.jpg"}, true, "ai", "p.jpg"}},
        {{"--mode", "ai", "--headless", "p.jpg"}, {true, {"--mode", "ai", "p.jpg"}, true, "ai", "p.jpg"}},
        {{"--mode", "ai", "p.jpg", "--headless", "--headless"}, {true, {"--mode", "ai", "p.jpg"}, true, "ai", "p.jpg"}},
        {{"--mode", "ai", "p.jpg", "extra"}, {false, {"--mode", "ai", "p.jpg", "extra"}, true, "ai", "p.jpg"}},
        {{"--mode", "geocode"}, {false, {"--mode", "geocode"}, true, "geocode", ""}},
        {{"--mode"}, {false, {"--mode"}, false, "", ""}},
        {{"p.jpg", "--mode", "ai"}, {false, {"p.jpg", "--mode", "ai"}, false, "", ""}},
        {{"--MODE", "ai", "p.jpg"}, {false, {"--MODE", "ai", "p.jpg"}, false, "", ""}},
        {{"--Headless", "--mode", "ai", "p.jpg"}, {false, {"--Headless", "--mode", "ai", "p.jpg"}, false, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(parse_command_line(c.arguments), c.expected);
    }
}

TEST(CommandLine, HelpAndUnknownOptionsAreAnsweredBeforeAnythingStarts)
{
    struct Case {
        std::vector<std::string> arguments;
        OptionsVerdict verdict;
        std::string message;
    };
    const std::vector<Case> cases{
        {{}, OptionsVerdict::run, ""},
        {{"/photos"}, OptionsVerdict::run, ""},
        {{"--headless", "--mode", "ai", "p.jpg"}, OptionsVerdict::run, ""},
        {{"--mode", "geocode", "-odd.jpg"}, OptionsVerdict::run, ""},  // the path is a value
        {{"--mode", "--help", "p.jpg"}, OptionsVerdict::run, ""},      // so is the mode
        {{"--mode"}, OptionsVerdict::run, ""},
        {{"-"}, OptionsVerdict::run, ""},
        {{"--help"}, OptionsVerdict::help, ""},
        {{"-h", "--bogus"}, OptionsVerdict::help, ""},
        {{"--mode", "ai", "p.jpg", "--help"}, OptionsVerdict::help, ""},
        {{"--bogus"}, OptionsVerdict::usage_error, "unrecognized arguments: --bogus"},
        {{"--MODE", "ai", "p.jpg"}, OptionsVerdict::usage_error, "unrecognized arguments: --MODE"},
        {{"-x", "p.jpg", "-y"}, OptionsVerdict::usage_error, "unrecognized arguments: -x -y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto check = check_options(parse_command_line(c.arguments));
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.message, c.message);
    }
    EXPECT_TRUE(help_text().starts_with(usage_text()));
}

TEST(CommandLine, TheModeAndThePathDecideWhatStarts)
{
    // A scripted disk: photo.jpg is a file, photos/ a folder, the rest missing.
    const auto kind_of = [](const fs::path& path) {
        if (path.filename() == "photo.jpg") {
            return PathKind::file;
        }
        return path.filename() == "photos" ? PathKind::folder : PathKind::missing;
    };
    struct Case {
        std::vector<std::string> arguments;
        LaunchKind kind;
        std::string mode;
    };
    const std::vector<Case> cases{
        {{}, LaunchKind::main_window, ""},
        {{"--headless"}, LaunchKind::main_window, ""},
        {{"photos"}, LaunchKind::main_window, ""},
        {{"--mode", "geocode", "photo.jpg"}, LaunchKind::single_file, "geocode"},
        {{"--headless", "--mode", "ai", "photo.jpg"}, LaunchKind::single_file, "ai"},
        {{"--mode", "ai", "photo.jpg", "extra"}, LaunchKind::single_file, "ai"},
        {{"--mode", "geocode", "photos"}, LaunchKind::preset_main_window, "geocode"},
        {{"--mode", "ai", "missing"}, LaunchKind::preset_main_window, "ai"},
        {{"--mode", "geocode"}, LaunchKind::main_window, ""},
        {{"--mode", "geocode", ""}, LaunchKind::main_window, ""},
        {{"--mode", "GEOCODE", "photo.jpg"}, LaunchKind::main_window, ""},
        {{"--mode", "print", "photo.jpg"}, LaunchKind::main_window, ""},
        {{"--mode", "show-location", "photo.jpg"}, LaunchKind::show_location, "show-location"},
        {{"--mode", "show-location", "photos"}, LaunchKind::file_not_found, "show-location"},
        {{"--mode", "sync", "missing"}, LaunchKind::sync, "sync"},
        {{"--mode", "sync", "photo.jpg"}, LaunchKind::sync, "sync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto plan = plan_launch(parse_command_line(c.arguments), kind_of);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.mode, c.mode);
    }
}

TEST(CommandLine, TheTargetKeepsItsTypedTextBesideItsAbsoluteNormalPath)
{
    const auto plan = plan_launch(parse_command_line({"--mode", "show-location", "./trips//2024/"}),
                                  [](const fs::path&) { return PathKind::missing; });
    EXPECT_EQ(plan.target, "./trips//2024/");
    EXPECT_EQ(plan.target_path, fs::current_path() / "trips" / "2024");
    EXPECT_TRUE(plan.target_path.is_absolute());
    EXPECT_EQ(plan.kind, LaunchKind::file_not_found);

    const auto headless = plan_launch(parse_command_line({"--mode", "geocode", "/a/../b/photo.jpg", "--headless"}),
                                      [](const fs::path& path) { return path == "/b/photo.jpg" ? PathKind::file : PathKind::missing; });
    EXPECT_EQ(headless.kind, LaunchKind::single_file);
    EXPECT_EQ(headless.target_path, fs::path{"/b/photo.jpg"});
    EXPECT_TRUE(headless.headless);
}

TEST(CommandLine, PathKindsOnDisk)
{
    EXPECT_EQ(path_kind_on_disk("/"), PathKind::folder);
    EXPECT_EQ(path_kind_on_disk("/proc/self/status"), PathKind::file);
    EXPECT_EQ(path_kind_on_disk("/no/such/path"), PathKind::missing);
}

} // namespace
} // namespace ortelo
