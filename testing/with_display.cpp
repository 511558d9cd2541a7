// with_display: runs one test process on an X server of its own.
//
//   with_display PROGRAM [ARGS...]
//
// Starts Xvfb on a free display (it picks the number and writes it to a pipe, "-displayfd"), runs
// PROGRAM with DISPLAY set to it, then stops the server and ends as PROGRAM ended (its exit status,
// or the signal that killed it). No other test's window, grab, keyboard focus or pointer can reach
// a display that only one test process uses. The server dies with this process (parent-death
// signal) even when it is killed, say by a test time-out. The screen is SUITE_TEST_SCREEN
// (WIDTHxHEIGHTxDEPTH), 1600x1200x24 when unset.

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// How long the server may take to tell its display number.
constexpr int START_LIMIT_MS = 30'000;

// The test process, for the signal handlers; 0 before it runs.
volatile sig_atomic_t test_pid = 0;

// Signal handler: hands a stop request on to the test process, which ends as it chooses.
void forward(int sig)
{
    if (test_pid > 0) {
        kill(static_cast<pid_t>(test_pid), sig);
    }
}

// Child side of the server start: never returns.
[[noreturn]] void exec_server(int display_fd, pid_t launcher)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != launcher) {
        _exit(1);
    }
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }
    // Descriptor 3 carries the display number; dup2 leaves it open across exec.
    if (dup2(display_fd, 3) < 0) {
        _exit(127);
    }
    const char* screen = std::getenv("SUITE_TEST_SCREEN");
    if (screen == nullptr || *screen == '\0') {
        screen = "1600x1200x24";
    }
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
}

// Reads the display number the server writes; returns "" when it does not within the limit.
std::string read_display(int fd)
{
    std::string number;
    int waited_ms = 0;
    while (waited_ms < START_LIMIT_MS) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, 100);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            waited_ms += 100;
            continue;
        }
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return "";  // the server ended without a display
        }
        if (c == '\n') {
            return number;
        }
        number.push_back(c);
    }
    return "";
}

// Waits for `pid` and returns its wait status.
int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    return status;
}

// How long the server may take to end once asked.
constexpr int STOP_LIMIT_MS = 5'000;

// Stops the server and waits for it. Xvfb can miss a SIGTERM that arrives just before it goes
// back to waiting for clients, and then waits for ever: the request is sent again every half
// second, and past STOP_LIMIT_MS the server is killed.
void stop_server(pid_t server)
{
    for (int waited_ms = 0; waited_ms < STOP_LIMIT_MS; waited_ms += 50) {
        if (waited_ms % 500 == 0) {
            kill(server, SIGTERM);
        }
        int status = 0;
        const pid_t ended = waitpid(server, &status, WNOHANG);
        if (ended == server || (ended < 0 && errno != EINTR)) {
            return;
        }
        usleep(50'000);
    }
    kill(server, SIGKILL);
    wait_for(server);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: with_display PROGRAM [ARGS...]\n");
        return 2;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        std::perror("with_display: pipe");
        return 1;
    }
    const pid_t launcher = getpid();
    const pid_t server = fork();
    if (server < 0) {
        std::perror("with_display: fork");
        return 1;
    }
    if (server == 0) {
        exec_server(pipe_fds[1], launcher);
    }
    close(pipe_fds[1]);
    const std::string display = read_display(pipe_fds[0]);
    close(pipe_fds[0]);
    if (display.empty()) {
        std::fprintf(stderr, "with_display: Xvfb did not start (is the xvfb package installed?)\n");
        stop_server(server);
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);

    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaction(sig, &action, nullptr);
    }
    const pid_t test = fork();
    if (test < 0) {
        std::perror("with_display: fork");
        stop_server(server);
        return 1;
    }
    if (test == 0) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            sigaction(sig, &plain, nullptr);
        }
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "with_display: cannot start %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    test_pid = test;
    const int status = wait_for(test);
    test_pid = 0;
    stop_server(server);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        raise(sig);
        return 128 + sig;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
