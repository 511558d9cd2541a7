/*
 * Checks how the photo browser and the tools are looked up, started and reported on, using small
 * shell scripts as programs. The fixture fills a LaunchContext with a program folder, a search
 * path, a data folder and starters that record the argument list; tests then call launch_vistaro()
 * or launch_tool() and compare started_, the recorded boxes and the handoff file. Setting
 * start_fails_ turns the recorded start into a failed one. One test clears the watched starter so
 * that real processes run and their early end comes back through the posting hook.
 */
#include <gtest/gtest.h>

#include "ortelo/windows/launchers.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/scripted_dialogs.hpp"

namespace {

namespace fs = std::filesystem;
using ortelo::windows::LaunchContext;

// Writes an executable stand-in program at `path`.
void make_program(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    // The execute permission is what tells a program from a plain file of the same name in the
    // lookup tests, and the scripts that are really run need it too.
    fs::permissions(path, fs::perms::owner_all);
}

std::string read_file(const fs::path& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string, so a missing handoff shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program folder, two PATH folders and a data folder, with a starter that records each argv.
class LaunchersTest : public ::testing::Test {
protected:
    LaunchersTest()
    {
        fs::create_directories(program_dir());
        fs::create_directories(data_dir());
        context_.dialogs = &dialogs_;
        context_.program_dir = program_dir();
        // Besides the two real folders the list holds a relative entry and an empty one:
        // "relative:<a>::<b>". The lookup has to cope with both and still try path-a before
        // path-b.
        context_.path_env = "relative:" + path_a().string() + "::" + path_b().string();
        context_.data_dir = data_dir();
        context_.start = [this](const std::vector<std::string>& argv) {
            started_.push_back(argv);
            // The one string decides both parts of the result: empty means started, anything else
            // means failed with that text.
            return platform::LaunchResult{start_fails_.empty(), start_fails_};
        };
        // Hands on to context_.start and drops the callback, so with this starter no early end is
        // ever reported.
        context_.start_watched = [this](const std::vector<std::string>& argv,
                                        const std::function<void(const platform::EarlyEnd&)>&) {
            return context_.start(argv);
        };
    }

    [[nodiscard]] fs::path program_dir() const { return root_.path() / "bin"; }
    [[nodiscard]] fs::path path_a() const { return root_.path() / "path-a"; }
    [[nodiscard]] fs::path path_b() const { return root_.path() / "path-b"; }
    [[nodiscard]] fs::path data_dir() const { return root_.path() / "data" / "Ortelo"; }
    [[nodiscard]] fs::path handoff() const { return data_dir() / ".vistaro_open"; }

    testing_kit::TempFolder root_;
    tk::testing::ScriptedDialogs dialogs_;
    LaunchContext context_;
    std::vector<std::vector<std::string>> started_;
    std::string start_fails_;  // not empty: the start fails with this text
};

TEST_F(LaunchersTest, ShowPhotosArgumentsFollowTheFolderAndTheSubfolderBox)
{
    make_program(program_dir() / "vistaro");
    const std::string vistaro = (program_dir() / "vistaro").string();
    struct Case {
        const char* field;
        bool subfolders;
        std::vector<std::string> argv;
    };
    // A field of blanks counts as no folder, and blanks around a folder are cut off. The folder
    // need not exist, and a name with a semicolon and spaces stays one argument because the
    // arguments travel as a list.
    const Case cases[] = {
        {"", true, {vistaro, "--subfolders"}},
        {"   ", false, {vistaro}},
        {"  /photos/2024 trip  ", true, {vistaro, "--folder", "/photos/2024 trip", "--subfolders"}},
        {"/no/such/folder", false, {vistaro, "--folder", "/no/such/folder"}},
        {"/fotos/Ärger; rm -rf ~", false, {vistaro, "--folder", "/fotos/Ärger; rm -rf ~"}},
    };
    for (const auto& c : cases) {
        started_.clear();
        ortelo::windows::launch_vistaro(context_, c.field, c.subfolders);
        ASSERT_EQ(started_.size(), 1U) << c.field;
        EXPECT_EQ(started_[0], c.argv) << c.field;
    }
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(LaunchersTest, HandoffIsWrittenOnlyForAFolderAndStaysAfterTheStart)
{
    make_program(program_dir() / "vistaro");
    // The start without a folder comes first, while no earlier handoff could hide a wrongly
    // written one. The two starts with folders then show that the file is replaced, not appended
    // to.
    ortelo::windows::launch_vistaro(context_, "", true);
    EXPECT_FALSE(fs::exists(handoff()));
    ortelo::windows::launch_vistaro(context_, " /photos ", false);
    EXPECT_EQ(read_file(handoff()), R"({"folder": "/photos", "subfolders": false})");
    ortelo::windows::launch_vistaro(context_, "/other", true);
    EXPECT_EQ(read_file(handoff()), R"({"folder": "/other", "subfolders": true})");
}

TEST_F(LaunchersTest, HandoffBytesEscapeEverythingOutsideAsciiAndReadBackAsTheSameText)
{
    struct Case {
        std::string folder;
        std::string json_string;
    };
    const Case cases[] = {
        {"/photos/plain", R"("/photos/plain")"},
        {"/fotos/\xC3\xA4rger", R"("/fotos/\u00e4rger")"},
        {"/pics/\xF0\x9F\x93\xB7", R"("/pics/\ud83d\udcf7")"},
        {"C:\\Users\\me", R"("C:\\Users\\me")"},
        {"/a \"quoted\" name", R"("/a \"quoted\" name")"},
        {std::string("/tab\there\x01"), R"("/tab\there\u0001")"},
    };
    for (const auto& c : cases) {
        ortelo::windows::write_vistaro_handoff(data_dir(), c.folder, true);
        const std::string bytes = read_file(handoff());
        EXPECT_EQ(bytes, R"({"folder": )" + c.json_string + R"(, "subfolders": true})") << c.folder;
        // Read as unsigned, because with a signed char a byte such as C3 would be negative and
        // pass the check for being below 80.
        for (const unsigned char ch : bytes) {
            EXPECT_LT(ch, 0x80) << c.folder;
            EXPECT_GE(ch, 0x20) << c.folder;
        }
        const auto back = nlohmann::json::parse(bytes);
        EXPECT_EQ(back.at("folder").get<std::string>(), c.folder);
        EXPECT_EQ(back.at("subfolders").get<bool>(), true);
    }
}

TEST_F(LaunchersTest, MissingPhotoBrowserShowsItsBoxAndStillLeavesTheHandoff)
{
    // No program was made, so the lookup fails. The handoff must be there all the same, which
    // means that writing it does not depend on finding the browser.
    ortelo::windows::launch_vistaro(context_, "/photos", true);
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "info");
    EXPECT_EQ(dialogs_.shown()[0].title, "Vistaro not found");
    EXPECT_EQ(dialogs_.shown()[0].message, "Vistaro is not installed.\nIt should be in the same folder as Ortelo.");
    EXPECT_TRUE(fs::exists(handoff()));
}

TEST_F(LaunchersTest, UnwritableDataFolderStillStartsThePhotoBrowser)
{
    make_program(program_dir() / "vistaro");
    // This folder is never created, so the handoff cannot be written. That must neither stop the
    // start nor raise a box, since the folder also travels as an argument.
    context_.data_dir = root_.path() / "missing" / "Ortelo";
    ortelo::windows::launch_vistaro(context_, "/photos", false);
    ASSERT_EQ(started_.size(), 1U);
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(LaunchersTest, FailedStartsShowTheSystemsText)
{
    make_program(program_dir() / "vistaro");
    make_program(program_dir() / "tagmend");
    start_fails_ = "could not start: Permission denied";
    ortelo::windows::launch_vistaro(context_, "", false);
    // The tool id "sync" stands for the program tagmend, and the box names the program, not the
    // id.
    ortelo::windows::launch_tool(context_, "sync");
    ASSERT_EQ(dialogs_.shown().size(), 2U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "error");
    EXPECT_EQ(dialogs_.shown()[0].title, "Error");
    EXPECT_EQ(dialogs_.shown()[0].message, "Could not launch Vistaro:\ncould not start: Permission denied");
    EXPECT_EQ(dialogs_.shown()[1].kind, "error");
    EXPECT_EQ(dialogs_.shown()[1].title, "Error");
    EXPECT_EQ(dialogs_.shown()[1].message, "Could not launch tagmend:\ncould not start: Permission denied");
}

TEST_F(LaunchersTest, ShowPhotosTellsWhyThePhotoBrowserEndedRightAfterItsStart)
{
    // Stand-ins that end as the real browser does when it cannot start: a line, status 1; and
    // one that dies without a word.
    struct Case {
        const char* script;
        std::string message;
    };
    // The first script's own error line has to appear in the box. The second is killed by signal 9
    // and prints nothing, so its status is given instead: 128 + 9 = 137.
    const Case cases[] = {
        {"#!/bin/sh\necho 'Vistaro cannot start its local server on 127.0.0.1: no room' >&2\nexit 1\n",
         "Vistaro ended right after it started:\nVistaro cannot start its local server on 127.0.0.1: no room"},
        {"#!/bin/sh\nkill -9 $$\n", "Vistaro ended right after it started (exit status 137) without saying why."},
    };
    // The real watched start; the boxes reach "the window" through the posting hook.
    context_.start_watched = {};
    // The end of the process may be reported from another thread, so the list of posted calls is
    // guarded by this lock on both sides.
    std::mutex posted_lock;
    std::vector<std::function<void()>> posted;
    context_.post = [&](std::function<void()> fn) {
        const std::lock_guard held{posted_lock};
        posted.push_back(std::move(fn));
    };
    for (const Case& c : cases) {
        testing_kit::write_file(program_dir() / "vistaro", c.script, 0755);
        // The dialogs keep their boxes across the cases, so each case compares with the count it
        // started from.
        const std::size_t boxes = dialogs_.shown().size();
        ortelo::windows::launch_vistaro(context_, "/photos", false);
        // The 60 seconds are an upper limit for a slow machine, not a delay: the loop ends with
        // the first posted call and looks again every 5 ms until then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::function<void()> step;
        while (!step && std::chrono::steady_clock::now() < deadline) {
            {
                // The inner block frees the lock before the sleep, so the reporting thread can
                // post meanwhile. The call is moved out and run further down without the lock, on
                // this thread, as the window's event loop would do it.
                const std::lock_guard held{posted_lock};
                if (!posted.empty()) {
                    step = std::move(posted.front());
                    posted.erase(posted.begin());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(step) << "nothing was posted for " << c.script;
        EXPECT_EQ(dialogs_.shown().size(), boxes) << "the box waits for the window's thread";
        step();
        ASSERT_EQ(dialogs_.shown().size(), boxes + 1);
        EXPECT_EQ(dialogs_.shown().back().kind, "error");
        EXPECT_EQ(dialogs_.shown().back().title, "Vistaro could not start");
        EXPECT_EQ(dialogs_.shown().back().message, c.message);
    }
}

TEST_F(LaunchersTest, ToolsSearchTheProgramFolderThenPathInNameOrderAndPassNoArguments)
{
    struct Case {
        const char* tool;
        std::vector<fs::path> present;  // made executable
        std::vector<fs::path> blockers; // a folder or a plain file of a candidate's name
        fs::path expected;              // empty: not found
        const char* script_name;
    };
    const fs::path bin = program_dir();
    // In one folder the lower-case name wins over the capitalised one, but folder order outranks
    // spelling: bin/Vistaro beats path-a/vistaro, and path-a/Tagmend beats path-b/tagmend. A
    // folder or a non-executable file of the right name is passed over and the search goes on. The
    // last case shows that subfolders of the program folder are not searched.
    const Case cases[] = {
        {"vistaro", {bin / "Vistaro", bin / "vistaro"}, {}, bin / "vistaro", "vistaro"},
        {"vistaro", {path_a() / "vistaro", bin / "Vistaro"}, {}, bin / "Vistaro", "vistaro"},
        {"sync", {path_b() / "tagmend", path_a() / "Tagmend"}, {}, path_a() / "Tagmend", "tagmend"},
        {"sync", {path_b() / "tagmend"}, {bin / "tagmend", path_a() / "tagmend"}, path_b() / "tagmend", "tagmend"},
        {"ravelle", {path_b() / "Ravelle"}, {}, path_b() / "Ravelle", "ravelle"},
        {"sync", {}, {bin / "tagmend"}, {}, "tagmend"},
        {"sync", {bin / "tagmend.dist" / "tagmend", bin / "dist" / "tagmend"}, {}, {}, "tagmend"},
    };
    for (const auto& c : cases) {
        // Programs left from the case before would be found first, so the three searched folders
        // start empty. The data folder is not touched, which lets the handoff check after the loop
        // speak for all cases.
        for (const auto& folder : {bin, path_a(), path_b()}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        for (const auto& p : c.present) {
            make_program(p);
        }
        for (const auto& p : c.blockers) {
            // Of the blockers, the one in the program folder is made a directory and the one in
            // path-a a plain file, so the fourth case meets both kinds on its way to path-b.
            if (p.filename() == "tagmend" && p.parent_path() == bin) {
                fs::create_directories(p);  // a folder of that name
            } else {
                std::ofstream(p) << "not a program\n";  // a file that may not be executed
            }
        }
        started_.clear();
        const auto boxes_before = dialogs_.shown().size();
        ortelo::windows::launch_tool(context_, c.tool);
        if (c.expected.empty()) {
            EXPECT_TRUE(started_.empty()) << c.tool;
            ASSERT_EQ(dialogs_.shown().size(), boxes_before + 1);
            EXPECT_EQ(dialogs_.shown().back().title, "Not found");
            EXPECT_EQ(dialogs_.shown().back().message,
                      std::string(c.script_name) + " is not installed.\nIt should be in the same folder as Ortelo.");
        } else {
            ASSERT_EQ(started_.size(), 1U) << c.tool << " " << c.expected;
            EXPECT_EQ(started_[0], std::vector<std::string>{c.expected.string()});
            EXPECT_EQ(dialogs_.shown().size(), boxes_before);
        }
    }
    EXPECT_FALSE(fs::exists(handoff())) << "the Tools menu hands nothing off";
}

TEST_F(LaunchersTest, UnknownToolDoesNothing)
{
    // A startable program is present, so an empty started_ shows that the id was refused and not
    // that the lookup came up empty.
    make_program(program_dir() / "vistaro");
    ortelo::windows::launch_tool(context_, "unknown");
    ortelo::windows::launch_tool(context_, "");
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(dialogs_.shown().empty());
}

} // namespace
