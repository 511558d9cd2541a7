#include "platform/child_process.hpp"

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::run_process;
using platform::SpawnOptions;
using testing_kit::TempFolder;

namespace {

constexpr auto GENEROUS = 60s;

// Returns a deadline this far from now.
std::chrono::steady_clock::time_point in(std::chrono::milliseconds time)
{
    return std::chrono::steady_clock::now() + time;
}

// Returns a predicate that is true once the buffer holds `text`.
auto holds(std::string text)
{
    return [text = std::move(text)](const std::string& buffer) { return buffer.find(text) != std::string::npos; };
}

// Waits for a process this test adopted (as sub-reaper) and returns its wait status.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

TEST(RunProcess, CapturesOutputAndExitCodes)
{
    struct Case {
        std::vector<std::string> argv;
        std::string out;
        std::string err;
        int exit_code;
    };
    const Case cases[] = {
        {{"/bin/echo", "hello", "wörld 東京"}, "hello wörld 東京\n", "", 0},
        {{"echo", "found on PATH"}, "found on PATH\n", "", 0},
        {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, "out\n", "err\n", 3},
        {{"/bin/sh", "-c", "kill -TERM $$"}, "", "", 128 + SIGTERM},
        {{"/bin/cat"}, "", "", 0}, // standard input is /dev/null: ends at once
        {{"/bin/echo", "a\xFF" "b\xE6\x9D"}, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\n", "", 0},
    };
    for (const auto& c : cases) {
        const auto result = run_process(c.argv, GENEROUS);
        EXPECT_TRUE(result.started) << c.argv.back() << ": " << result.error;
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.argv.back();
        EXPECT_TRUE(result.error.empty());
    }
}

TEST(RunProcess, KeepsBinaryOutputAsWrittenWhenAsked)
{
    SpawnOptions options;
    options.raw_output = true;
    const auto result = run_process({"/bin/echo", "a\xFF" "b\xE6\x9D"}, GENEROUS, options);
    EXPECT_EQ(result.out, "a\xFF" "b\xE6\x9D\n");
}

TEST(RunProcess, ReportsProgramsThatCannotStart)
{
    const TempFolder folder;
    const auto not_executable = testing_kit::write_file(folder.path() / "script", "#!/bin/sh\necho no\n", 0644);
    struct Case {
        std::vector<std::string> argv;
        SpawnOptions options;
        std::string error_part;
    };
    const Case cases[] = {
        {{"/no/such/program"}, {}, "No such file or directory"},
        {{"no-such-program-in-any-folder"}, {}, "not found"},
        {{"./script"}, {.working_dir = folder.path()}, "relative path"},
        {{not_executable.string()}, {}, "Permission denied"},
        {{folder.path().string()}, {}, "Permission denied"},
        {{"/bin/echo"}, {.working_dir = folder.path() / "missing"}, "No such file or directory"},
        {{"/bin/echo", std::string{"nul\0inside", 10}}, {}, "NUL"},
        {{}, {}, "without a program"},
    };
    for (const auto& c : cases) {
        const auto result = run_process(c.argv, GENEROUS, c.options);
        EXPECT_FALSE(result.started);
        EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_THROW(ChildProcess({"/no/such/program"}), std::system_error);
}

TEST(RunProcess, RunsInTheGivenWorkingFolder)
{
    const TempFolder folder;
    const auto result = run_process({"/bin/pwd"}, GENEROUS, {.working_dir = folder.path()});
    EXPECT_EQ(result.out, folder.path().string() + "\n");
}

TEST(RunProcess, DrainsLargeOutputOnBothStreams)
{
    // Standard error fills first, so reading standard output alone to its end would deadlock.
    const auto result = run_process(
        {"/bin/sh", "-c", "yes e | head -c 3000000 >&2; yes o | head -c 3000001; yes e | head -c 5 >&2"}, GENEROUS);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err.size(), 3000005U);
    EXPECT_EQ(result.out.size(), 3000001U);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), 'o'), 1500001);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), 'e'), 1500003);
}

TEST(RunProcess, TimeOutKillsTheWholeProcessGroup)
{
    // Orphaned grandchildren come to this process, so their end can be checked.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // The leader sleeps itself.
    const auto sleeper = run_process({"/bin/sh", "-c", "/bin/sleep 60 & echo $!; wait"}, 300ms);
    EXPECT_TRUE(sleeper.started);
    EXPECT_TRUE(sleeper.timed_out);
    EXPECT_EQ(sleeper.exit_code, 128 + SIGKILL);

    // The leader ends at once; its background child keeps standard output open.
    const auto leaver = run_process({"/bin/sh", "-c", "/bin/sleep 60 & echo $!"}, 300ms);
    EXPECT_TRUE(leaver.timed_out);

    for (const auto* result : {&sleeper, &leaver}) {
        const pid_t grandchild = std::stoi(result->out);
        const int status = reap(grandchild);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << result->out;
    }
}

TEST(RunProcess, SeveralThreadsRunProcessesAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> matches(8, 0);
    for (std::size_t t = 0; t < matches.size(); ++t) {
        threads.emplace_back([t, &matches] {
            for (int round = 0; round < 5; ++round) {
                const auto text = std::to_string(t) + "-" + std::to_string(round);
                const auto result = run_process({"/bin/echo", text}, GENEROUS);
                matches[t] += result.out == text + "\n" && result.exit_code == 0 ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches, std::vector<int>(8, 5));
}

TEST(ChildProcess, LeaksNoDescriptorOfTheParent)
{
    const TempFolder folder;
    // Opened without close-on-exec on purpose, as a careless library might.
    const auto leaked_path = testing_kit::write_file(folder.path() / "leaked-file", "x");
    const int leaked = ::open(leaked_path.c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);

    for (const bool stdin_pipe : {false, true}) {
        ChildProcess lister({"/bin/ls", "-l", "/proc/self/fd/"}, {.stdin_pipe = stdin_pipe, .working_dir = {}});
        std::string out;
        std::string err;
        ASSERT_TRUE(lister.read_all(out, err, in(GENEROUS)));
        EXPECT_EQ(lister.wait_until(in(GENEROUS)), 0) << err;

        std::istringstream lines{out};
        std::string line;
        std::vector<int> seen;
        while (std::getline(lines, line)) {
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) {
                continue;
            }
            const auto number_start = line.rfind(' ', arrow - 1) + 1;
            const int fd = std::stoi(line.substr(number_start, arrow - number_start));
            const auto target = line.substr(arrow + 4);
            seen.push_back(fd);
            if (fd == 0) {
                EXPECT_EQ(target.starts_with("pipe:"), stdin_pipe) << target;
                EXPECT_EQ(target == "/dev/null", !stdin_pipe) << target;
            } else if (fd <= 2) {
                EXPECT_TRUE(target.starts_with("pipe:")) << target;
            } else {
                // Only the folder ls itself opened to list.
                EXPECT_TRUE(target.starts_with("/proc/")) << fd << " -> " << target;
            }
        }
        EXPECT_LE(seen.size(), 4U) << out;
        EXPECT_EQ(out.find("leaked-file"), std::string::npos) << out;
    }
    ::close(leaked);
}

TEST(ChildProcess, StdinPipeFeedsALongLivedChild)
{
    ChildProcess cat({"/bin/cat"}, {.stdin_pipe = true, .working_dir = {}});
    std::string buffer;
    std::string err;

    ASSERT_TRUE(cat.write_stdin("first\n{ready}\nsecond"));
    ASSERT_TRUE(cat.read_until(buffer, err, holds("{ready}\n"), in(GENEROUS)));
    const auto end = buffer.find("{ready}\n") + 8;
    EXPECT_EQ(buffer.substr(0, end), "first\n{ready}\n");
    buffer.erase(0, end);

    // Nothing more comes: the read gives up at the deadline and keeps what arrived.
    EXPECT_FALSE(cat.read_until(buffer, err, holds("{ready}\n"), in(200ms)));
    EXPECT_EQ(buffer, "second");

    ASSERT_TRUE(cat.write_stdin(" part\n{ready}\n"));
    ASSERT_TRUE(cat.read_until(buffer, err, holds("{ready}\n"), in(GENEROUS)));
    EXPECT_EQ(buffer, "second part\n{ready}\n");
    EXPECT_EQ(err, "");

    cat.close_stdin();
    EXPECT_FALSE(cat.write_stdin("after close"));
    buffer.clear();
    EXPECT_TRUE(cat.read_all(buffer, err, in(GENEROUS)));
    EXPECT_EQ(buffer, "");
    EXPECT_EQ(cat.wait_until(in(GENEROUS)), 0);
    EXPECT_FALSE(cat.read_until(buffer, err, holds("x"), in(GENEROUS))); // both streams ended
}

TEST(ChildProcess, WritingToAnEndedChildFailsWithoutSigpipe)
{
    ChildProcess cat({"/bin/cat"}, {.stdin_pipe = true, .working_dir = {}});
    cat.kill();
    cat.kill(); // safe twice
    EXPECT_EQ(cat.wait_until(in(GENEROUS)), 128 + SIGKILL);
    // With SIGPIPE's default action this write would end the test process.
    EXPECT_FALSE(cat.write_stdin(std::string(100000, 'x')));
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_EQ(::sigismember(&pending, SIGPIPE), 0);

    ChildProcess echo({"/bin/echo"});
    EXPECT_FALSE(echo.write_stdin("no pipe"));
}

TEST(ChildProcess, DestructorKillsAndReaps)
{
    pid_t pid = -1;
    {
        ChildProcess sleeper({"/bin/sleep", "60"});
        pid = sleeper.pid();
        EXPECT_EQ(::kill(pid, 0), 0);
        EXPECT_EQ(::getpgid(pid), pid); // a process group of its own
        ChildProcess moved{std::move(sleeper)};
        EXPECT_EQ(moved.pid(), pid);
        EXPECT_FALSE(moved.wait_until(in(50ms)).has_value());
    }
    // Gone and reaped: no zombie keeps the id.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, OutlivesTheThreadThatStartedIt)
{
    std::optional<ChildProcess> cat;
    std::thread{[&cat] { cat.emplace(std::vector<std::string>{"/bin/cat"}, SpawnOptions{.stdin_pipe = true, .working_dir = {}}); }}
        .join();
    ASSERT_TRUE(cat.has_value());
    std::string buffer;
    std::string err;
    ASSERT_TRUE(cat->write_stdin("still here\n"));
    EXPECT_TRUE(cat->read_until(buffer, err, holds("\n"), in(GENEROUS)));
    EXPECT_EQ(buffer, "still here\n");
}

TEST(ChildProcess, DiesWithItsParentProcess)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::array<int, 2> channel{};
    ASSERT_EQ(::pipe(channel.data()), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // A parent that ends without destroying its child object.
        ChildProcess sleeper({"/bin/sleep", "60"});
        const int pid = sleeper.pid();
        (void)!::write(channel[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(channel[1]);
    int child = -1;
    ASSERT_EQ(::read(channel[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(channel[0]);
    const int parent_status = reap(parent);
    EXPECT_TRUE(WIFEXITED(parent_status) && WEXITSTATUS(parent_status) == 0);
    const int status = reap(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ResolveExecutable, TakesOnlyAbsolutePathEntriesAndRegularExecutables)
{
    // Puts PATH and the working folder back for the tests after this one in the same process.
    struct Restore {
        std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        fs::path folder = fs::current_path();
        ~Restore()
        {
            ::setenv("PATH", path.c_str(), 1);
            fs::current_path(folder);
        }
    } restore;
    const TempFolder folder;
    for (const char* sub : {"relative", "plain", "folder", "good"}) {
        fs::create_directories(folder.path() / sub);
    }
    testing_kit::write_file(folder.path() / "relative" / "tool", "#!/bin/sh\n", 0755);
    testing_kit::write_file(folder.path() / "plain" / "tool", "#!/bin/sh\n", 0644);
    fs::create_directory(folder.path() / "folder" / "tool");
    const auto good = testing_kit::write_file(folder.path() / "good" / "tool", "#!/bin/sh\necho good\n", 0755);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);

    const auto root = folder.path().string();
    struct Case {
        std::string path;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"relative:./relative:", std::nullopt},
        {":" + root + "/plain:" + root + "/folder", std::nullopt},
        {"relative:" + root + "/plain:" + root + "/folder:" + root + "//good/", good},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(platform::resolve_executable("tool"), c.expected) << c.path;
    }
    ::setenv("PATH", "relative", 1);
    EXPECT_FALSE(run_process({"tool"}, GENEROUS).started);
    EXPECT_EQ(platform::resolve_executable("relative/tool"), std::nullopt);
    EXPECT_EQ(platform::resolve_executable("/any/absolute/name"), fs::path{"/any/absolute/name"});
    EXPECT_EQ(platform::resolve_executable(""), std::nullopt);
    ::setenv("PATH", (root + "/good").c_str(), 1);
    EXPECT_EQ(run_process({"tool"}, GENEROUS).out, "good\n");
}

namespace {

// Returns whether this process has no child left, neither running nor a zombie.
bool no_child_left()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Waits (bounded, not timed) until the file at `path` exists, then returns its content.
std::string wait_for_file(const fs::path& path)
{
    const auto deadline = in(GENEROUS);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the detached program did not write " << path;
            return {};
        }
        std::this_thread::sleep_for(5ms);
    }
    return testing_kit::read_file(path);
}

} // namespace

TEST(StartDetached, RunsTheProgramApartWithItsStreamsOnDevNull)
{
    const TempFolder folder;
    const auto report = folder.path() / "report";
    // The program records what it got, then moves its report into place in one step.
    const std::string script = R"sh(p=$$
in=$(readlink /proc/$p/fd/0) out=$(readlink /proc/$p/fd/1) err=$(readlink /proc/$p/fd/2)
{
  printf 'arg=%s\n' "$2"
  printf 'in=%s\nout=%s\nerr=%s\n' "$in" "$out" "$err"
  printf 'session=%s\n' "$(cut -d' ' -f6 /proc/$p/stat)"
  printf 'parent=%s\n' "$(cut -d' ' -f4 /proc/$p/stat)"
} > "$1.partial" && mv "$1.partial" "$1")sh";
    const std::string hostile = "two words $HOME `x` ; 'q' \"d\" 東京 😀";
    const auto result = platform::start_detached({"/bin/sh", "-c", script, "sh", report.string(), hostile});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(no_child_left());  // the intermediate process is reaped, the program is not ours

    const std::string got = wait_for_file(report);
    std::istringstream lines(got);
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find('=');
        fields[line.substr(0, at)] = line.substr(at + 1);
    }
    EXPECT_EQ(fields["arg"], hostile);
    EXPECT_EQ(fields["in"], "/dev/null");
    EXPECT_EQ(fields["out"], "/dev/null");
    EXPECT_EQ(fields["err"], "/dev/null");
    EXPECT_NE(fields["session"], std::to_string(::getsid(0)));
    EXPECT_NE(fields["parent"], std::to_string(::getpid()));
}

TEST(StartDetached, ReportsTheSystemsErrorTextAndLeavesNoChild)
{
    const TempFolder folder;
    const auto not_executable = testing_kit::write_file(folder.path() / "script", "#!/bin/sh\necho no\n", 0644);
    struct Case {
        std::vector<std::string> argv;
        std::string error_part;
    };
    const Case cases[] = {
        {{"/no/such/program"}, "No such file or directory"},
        {{"no-such-program-in-any-folder"}, "not found"},
        {{"bin/relative"}, "relative path"},
        {{not_executable.string()}, "Permission denied"},
        {{folder.path().string()}, "Permission denied"},
        {{"/bin/echo", std::string{"nul\0inside", 10}}, "NUL"},
        {{}, "without a program"},
    };
    for (const auto& c : cases) {
        const auto result = platform::start_detached(c.argv);
        EXPECT_FALSE(result.started);
        EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
        EXPECT_TRUE(no_child_left());
    }
}

// Returns whether this process has no child at all, running or ended, without reaping one.
bool no_child_at_all()
{
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// Waits (bounded) until the watch of a detached start has reaped its intermediate process.
void wait_for_watch_end()
{
    const auto deadline = in(GENEROUS);
    while (!no_child_at_all()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the watch did not end";
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

TEST(StartDetachedWatched, AProgramThatFailsRightAfterItsStartIsToldWithWhatItWrote)
{
    std::promise<platform::EarlyEnd> told;
    auto ending = told.get_future();
    const auto result = platform::start_detached(
        {"/bin/sh", "-c", "echo 'Vistaro cannot start: the disk is full' >&2; echo 'second line' >&2; exit 3"},
        GENEROUS, [&told](const platform::EarlyEnd& end) { told.set_value(end); });
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_EQ(ending.wait_for(GENEROUS), std::future_status::ready);
    const platform::EarlyEnd end = ending.get();
    EXPECT_EQ(end.exit_code, 3);
    EXPECT_EQ(end.error_text, "Vistaro cannot start: the disk is full\nsecond line");
    wait_for_watch_end();

    // A program that cannot be started at all is told by the result, not by the watch.
    const auto missing = platform::start_detached({"/no/such/program"}, GENEROUS, [](const platform::EarlyEnd&) {
        ADD_FAILURE() << "a program that never ran was watched";
    });
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
    EXPECT_TRUE(no_child_at_all());
}

TEST(StartDetachedWatched, AProgramThatEndsWellOrOutlivesTheWatchIsLeftAloneAndKeepsItsErrorStream)
{
    const TempFolder folder;
    const auto report = folder.path() / "report";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"ends well", {"/bin/sh", "-c", "echo 'a warning' >&2; exit 0"}},
        // Still running when the one-second watch is over, then writing to its error stream.
        {"outlives the watch",
         {"/bin/sh", "-c", "sleep 2; echo 'later' >&2 && echo alive > \"$1.partial\" && mv \"$1.partial\" \"$1\"", "sh",
          report.string()}},
    };
    for (const Case& c : cases) {
        std::atomic<bool> told{false};
        const auto result = platform::start_detached(c.argv, 1s, [&told](const platform::EarlyEnd&) { told = true; });
        ASSERT_TRUE(result.started) << c.name << ": " << result.error;
        wait_for_watch_end();
        EXPECT_FALSE(told) << c.name;
    }
    EXPECT_EQ(wait_for_file(report), "alive\n");
}

// Libraries register fork handlers that run in the child (Tcl's allocates there); in a copy of a
// threaded process that can hang for ever. A child here runs no fork handler: this one would end
// the child with status 86 before its program runs, or hang it.
TEST(RunProcess, ChildrenRunNoForkHandler)
{
    static std::atomic<bool> armed{false};
    static const int registered = ::pthread_atfork(nullptr, nullptr, [] {
        if (armed.load()) {
            ::_exit(86);
        }
    });
    ASSERT_EQ(registered, 0);
    armed = true;
    const auto result = run_process({"/bin/echo", "ran"}, GENEROUS);
    const TempFolder folder;
    const auto report = folder.path() / "report";
    const auto detached = platform::start_detached({"/bin/sh", "-c", "echo ran > \"$1.partial\" && mv \"$1.partial\" \"$1\"",
                                                    "sh", report.string()});
    armed = false;
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(result.out, "ran\n");
    ASSERT_TRUE(detached.started) << detached.error;
    EXPECT_EQ(wait_for_file(report), "ran\n");
}
