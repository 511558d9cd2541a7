/*
 * Checks how tools, Kestrin and the manual are found and started, using small shell scripts in
 * temporary folders in place of the real programs. The fixture replaces the start and open
 * callbacks with recorders, so a test calls the launchers, then compares the answer with what was
 * recorded. Folders and the PATH text are copied into the launchers by apply(), so a changed
 * path_env needs another apply() before it counts. The last test leaves the start callback unset
 * and runs a real process.
 */
#include "vistaro/host/program_launchers.hpp"

#include "testing/file_io.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vistaro {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes an executable stand-in program with this script.
fs::path stand_in(const fs::path& folder, const std::string& name, const std::string& script = "#!/bin/sh\nexit 0\n")
{
    // Tests pass folders that may not exist yet, such as a bin folder on the PATH. Mode 0755
    // matters because the search skips files that aren't executable.
    fs::create_directories(folder);
    return testing_kit::write_file(folder / name, script, 0755);
}

// Writes a manual at `path`, making its folders.
fs::path manual_at(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    return testing_kit::write_file(path, "<p>manual</p>");
}

// Launchers over a temporary program folder, a temporary install folder and an empty PATH,
// whose starts and openings are recorded (or refused when told).
class Launchers : public ::testing::Test {
protected:
    Launchers() { apply(); }

    // Hands the current places and recorders to the launchers.
    void apply()
    {
        ChildToolSettings settings;
        settings.program_dir = programs.path();
        settings.path_env = path_env;
        // This folder is not created here, so the manual lookup finds nothing in it until a test
        // puts a manual there.
        settings.install_dir = install.path() / "Programs" / "Ortelo";
        settings.start = [this](const std::vector<std::string>& argv) {
            const std::lock_guard held{lock};
            // The start is recorded before the refusal is looked at, so refused starts are counted
            // in starts as well.
            starts.push_back(argv);
            // The refusal is read through the fixture when a start happens, not copied when the
            // settings are made.
            if (!refusal.empty()) {
                return platform::LaunchResult{false, refusal};
            }
            // Three arguments mean a Kestrin start: program, --filelist, list file. Reading the
            // file inside the callback shows that it was complete before the program was started,
            // not merely after the call returned.
            if (argv.size() == 3) {
                list_at_start = testing_kit::read_file(argv[2]);
            }
            return platform::LaunchResult{true, {}};
        };
        settings.open = [this](std::string_view target) {
            const std::lock_guard held{lock};
            opened.emplace_back(target);
            return opener_refusal.empty() ? platform::LaunchResult{true, {}}
                                          : platform::LaunchResult{false, opener_refusal};
        };
        launchers.set_settings(std::move(settings));
    }

    testing_kit::TempFolder programs;
    testing_kit::TempFolder install;
    testing_kit::TempFolder elsewhere;
    std::string path_env;
    std::string refusal;
    std::string opener_refusal;
    std::mutex lock;
    std::vector<std::vector<std::string>> starts;
    std::vector<std::string> opened;
    std::string list_at_start;
    // Declared last, so it is destroyed first, while the recorders and the lock that its callbacks
    // use through the fixture still exist.
    ProgramLaunchers launchers;
};

// The key "sync" is the odd one: it starts tagmend. The capital in "Vistaro" shows that a
// program's file name may differ in case from its key.
TEST_F(Launchers, EachToolKeyStartsItsProgramWithoutArguments)
{
    const fs::path ortelo = stand_in(programs.path(), "ortelo");
    const fs::path vistaro = stand_in(programs.path(), "Vistaro");
    const fs::path tagmend = stand_in(programs.path(), "tagmend");
    const fs::path ravelle = stand_in(programs.path(), "ravelle");
    for (const char* key : {"ortelo", "vistaro", "sync", "ravelle"}) {
        EXPECT_EQ(launchers.launch_tool(key), (Json{{"ok", true}})) << key;
    }
    EXPECT_THAT(starts, ElementsAre(ElementsAre(ortelo.string()), ElementsAre(vistaro.string()),
                                    ElementsAre(tagmend.string()), ElementsAre(ravelle.string())));
}

// Ortelo is present, so the refusal of "Ortelo" comes from the key's case and not from a missing
// program. A program name such as "tagmend" is not a key, and the answer for a known key says
// "sync not found", not tagmend.
TEST_F(Launchers, KeysAreExactAndMissingProgramsAreNamedByTheirKey)
{
    stand_in(programs.path(), "ortelo");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Ortelo", "Unknown tool: Ortelo"}, {"tagmend", "Unknown tool: tagmend"}, {"", "Unknown tool: "},
        {"kestrin", "Unknown tool: kestrin"}, {"sync", "sync not found"},        {"ravelle", "ravelle not found"},
    };
    for (const auto& [key, error] : cases) {
        EXPECT_EQ(launchers.launch_tool(key), (Json{{"error", error}})) << key;
    }
    EXPECT_THAT(starts, IsEmpty());
}

TEST_F(Launchers, SearchTakesTheProgramFolderThenAbsolutePathFoldersAndOnlyExecutableFiles)
{
    // Not executable, a folder, and a relative PATH entry never count.
    testing_kit::write_file(programs.path() / "tagmend", "#!/bin/sh\n", 0644);
    fs::create_directories(programs.path() / "Tagmend");
    // The capitalised name sits in the earlier PATH folder and the lower-case one in the later
    // folder, so folder order has to win over spelling.
    const fs::path on_path = stand_in(elsewhere.path() / "bin", "Tagmend");
    const fs::path later = stand_in(elsewhere.path() / "bin2", "tagmend");
    // The two colons in a row also give an empty PATH entry, which must be skipped like the
    // relative one.
    path_env = "relative/bin::" + (elsewhere.path() / "bin").string() + ":" + (elsewhere.path() / "bin2").string();
    apply();
    EXPECT_EQ(launchers.launch_tool("sync"), (Json{{"ok", true}}));
    // Both places now hold Ortelo, and the program folder must win over the PATH. The file appears
    // after apply(), so the search has to look at the disk when called.
    const fs::path beside = stand_in(programs.path(), "Ortelo");
    stand_in(elsewhere.path() / "bin", "ortelo");
    EXPECT_EQ(launchers.launch_tool("ortelo"), (Json{{"ok", true}}));
    EXPECT_THAT(starts, ElementsAre(ElementsAre(on_path.string()), ElementsAre(beside.string())));
    (void)later;
}

TEST_F(Launchers, ARefusedStartAnswersTheSystemsText)
{
    stand_in(programs.path(), "vistaro");
    refusal = "could not start vistaro: Permission denied";
    apply();
    EXPECT_EQ(launchers.launch_tool("vistaro"), (Json{{"error", refusal}}));
}

// The line break stands between paths only, with none after the last: one path gives exactly its
// own bytes, and three paths give two breaks. Names outside ASCII are written as UTF-8, so "Å"
// becomes the bytes C3 85.
TEST_F(Launchers, KestrinGetsAPrivateListFileWithCrLfBetweenPaths)
{
    const fs::path kestrin = stand_in(programs.path(), "Kestrin");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"/photos/one.jpg"}, "/photos/one.jpg"},
        {{"/photos/a.jpg", "/photos/b b.jpg", "/photos/c.jpg"}, "/photos/a.jpg\r\n/photos/b b.jpg\r\n/photos/c.jpg"},
        {{"/kuvat/Åland ö.jpg", "/写真/猫.heic"}, "/kuvat/\xC3\x85land \xC3\xB6.jpg\r\n/\xE5\x86\x99\xE7\x9C\x9F/\xE7\x8C\xAB.heic"},
    };
    std::vector<std::string> list_files;
    for (const auto& [paths, bytes] : cases) {
        // Clearing keeps front() on this round's start.
        starts.clear();
        EXPECT_EQ(launchers.launch_kestrin(paths), (Json{{"ok", true}}));
        ASSERT_EQ(starts.size(), 1U);
        const auto& argv = starts.front();
        ASSERT_EQ(argv.size(), 3U);
        EXPECT_EQ(argv[0], kestrin.string());
        EXPECT_EQ(argv[1], "--filelist");
        EXPECT_EQ(list_at_start, bytes);
        // The file stays for Kestrin, readable by this user only.
        EXPECT_EQ(testing_kit::read_file(argv[2]), bytes);
        EXPECT_EQ(fs::status(argv[2]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        list_files.push_back(argv[2]);
    }
    // The earlier files still exist at this point, so each launch must have chosen a new name and
    // left the previous list alone.
    EXPECT_NE(list_files[0], list_files[1]);
    EXPECT_NE(list_files[1], list_files[2]);
    // The launchers leave these files behind after a successful start, so the test removes them
    // itself.
    for (const auto& file : list_files) {
        fs::remove(file);
    }
}

// The refusals follow the order of the checks: an empty list is answered even without Kestrin,
// then a missing program, then a bad path, and last a failed start.
TEST_F(Launchers, KestrinRefusalsStartNothingAndLeaveNoListFile)
{
    // List files go to a temporary folder of this test alone.
    const fs::path temp = elsewhere.path() / "tmp";
    fs::create_directories(temp);
    const testing_kit::ScopedEnv tmpdir{"TMPDIR", temp.string()};
    const std::string bad_path = "Kestrin can only be given full file paths without line breaks";
    EXPECT_EQ(launchers.launch_kestrin({}), (Json{{"error", "No files provided"}}));
    EXPECT_EQ(launchers.launch_kestrin({"/photos/a.jpg"}),
              (Json{{"error", "Kestrin not found. It should be in the same folder as Vistaro."}}));
    stand_in(programs.path(), "kestrin");
    // The length 15 is needed for the last path: without it the string would end at the zero byte
    // as "/photos/a", which is a valid path.
    for (const std::string& path : {std::string{"photos/a.jpg"}, std::string{"/photos/a\nb.jpg"},
                                    std::string{"/photos/a\rb.jpg"}, std::string{"/photos/a\0b.jpg", 15}}) {
        // A good path goes first, so one bad entry has to refuse the whole call.
        EXPECT_EQ(launchers.launch_kestrin({"/photos/ok.jpg", path}), (Json{{"error", bad_path}}));
    }
    refusal = "could not start kestrin: Exec format error";
    apply();
    EXPECT_EQ(launchers.launch_kestrin({"/photos/a.jpg"}), (Json{{"error", refusal}}));
    // Only the final call got as far as a start; the recorder counted it although it was refused.
    EXPECT_EQ(starts.size(), 1U);
    // The refused start had a list file by then, so it must have been deleted again.
    EXPECT_TRUE(fs::is_empty(temp));
}

// The first call finds only the installed manual. Once the program folder has one too, the second
// call must prefer it, which needs a fresh lookup on each call.
TEST_F(Launchers, TheManualOfTheProgramFolderComesFirstThenTheInstallFolders)
{
    const fs::path installed =
        manual_at(install.path() / "Programs" / "Ortelo" / "manual" / "manual.html");
    EXPECT_EQ(launchers.open_manual(), (Json{{"ok", true}}));
    const fs::path beside = manual_at(programs.path() / "manual" / "manual.html");
    EXPECT_EQ(launchers.open_manual(), (Json{{"ok", true}}));
    EXPECT_THAT(opened, ElementsAre(installed.string(), beside.string()));
}

// A missing manual comes back as an ordinary value holding an error text. A failed opening sets
// the call's own error instead, with the opener's reason and the file's path so the user can open
// it by hand.
TEST_F(Launchers, AMissingManualIsAnAnswerAndAFailedOpeningFailsTheCall)
{
    MethodTable methods;
    launchers.add_methods(methods);
    EXPECT_EQ(methods.call("open_manual", Json::array()).value,
              (Json{{"error", "User manual not found. It is included with the installer."}}));
    const fs::path manual = manual_at(programs.path() / "manual" / "manual.html");
    opener_refusal = "no application is registered for text/html";
    apply();
    EXPECT_EQ(methods.call("open_manual", Json::array()).error,
              "The user manual could not be opened in a web browser:\nno application is registered for text/html"
              "\n\nYou can open its file yourself:\n" +
                  manual.string());
}

// Wrong argument types set the call's error: a number as key, a bare string in place of the list,
// or a list with a number in it. An unknown tool has a valid type and is answered as a value.
TEST_F(Launchers, ThePageReachesTheThreeCallsWithCheckedArguments)
{
    MethodTable methods;
    launchers.add_methods(methods);
    stand_in(programs.path(), "kestrin");
    EXPECT_EQ(methods.call("launch_tool", Json::array({"Ortelo"})).value, (Json{{"error", "Unknown tool: Ortelo"}}));
    EXPECT_TRUE(methods.call("launch_tool", Json::array({7})).error);
    EXPECT_TRUE(methods.call("launch_kestrin", Json::array({"/photos/a.jpg"})).error);
    EXPECT_TRUE(methods.call("launch_kestrin", Json::array({Json::array({"/a.jpg", 3})})).error);
    const MethodAnswer started = methods.call("launch_kestrin", Json::array({Json::array({"/photos/a.jpg"})}));
    EXPECT_EQ(started.value, (Json{{"ok", true}}));
    ASSERT_EQ(starts.size(), 1U);
    fs::remove(starts.front().at(2));
}

TEST(LaunchersForReal, AStartedProgramOutlivesTheCallAndTheShippedManualIsFound)
{
    testing_kit::TempFolder programs;
    const fs::path report = programs.path() / "report";
    // Opening a pipe waits for the other end, so reading it below also waits for the program to
    // report, without sleeps or polling.
    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    // The stand-in tells its process id and list through the pipe, then stays.
    stand_in(programs.path(), "kestrin",
             "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$2\" > '" + report.string() + "'\nexec sleep 600\n");
    ProgramLaunchers launchers;
    ChildToolSettings settings;
    settings.program_dir = programs.path();
    settings.path_env = "";
    std::vector<std::string> opened;
    settings.open = [&opened](std::string_view target) {
        opened.emplace_back(target);
        return platform::LaunchResult{true, {}};
    };
    launchers.set_settings(settings);
    EXPECT_EQ(launchers.launch_kestrin({"/photos/a.jpg", "/photos/b.jpg"}), (Json{{"ok", true}}));
    const std::string line = testing_kit::read_file(report);
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const pid_t pid = std::stoi(line.substr(0, space));
    // The 2 takes off the space and the final newline: for "1234 /tmp/x\n" the size is 12 and the
    // space is at 4, leaving 6 characters, "/tmp/x".
    const std::string list = line.substr(space + 1, line.size() - space - 2);
    // Signal 0 delivers nothing and only tells whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the program should still run";
    EXPECT_EQ(testing_kit::read_file(list), "/photos/a.jpg\r\n/photos/b.jpg");
    ::kill(pid, SIGKILL);
    fs::remove(list);

    // This part needs the built program folder, with the manual already in it.
    settings.program_dir = fs::path{SUITE_BINARY_DIR} / "bin";
    launchers.set_settings(settings);
    EXPECT_EQ(launchers.open_manual(), (Json{{"ok", true}}));
    EXPECT_THAT(opened, ElementsAre((fs::path{SUITE_BINARY_DIR} / "bin" / "manual" / "manual.html").string()));
}

} // namespace
} // namespace vistaro
