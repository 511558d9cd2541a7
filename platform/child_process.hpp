#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch_result.hpp"

namespace platform {

// How a child process is started.
struct SpawnOptions {
    // Give the child a pipe as standard input (for long-lived children fed by the parent);
    // otherwise standard input is /dev/null.
    bool stdin_pipe = false;
    // Working folder of the child; empty keeps the parent's.
    std::filesystem::path working_dir;
    // Keep standard output as the bytes the child wrote (binary output) instead of decoding it.
    bool raw_output = false;
};

// What a finished one-shot run produced.
struct ProcessResult {
    bool started = false;     // false: the program could not be started (see error)
    bool timed_out = false;   // the time-out passed and the process group was killed
    int exit_code = -1;       // exit status, or 128 + signal number when a signal ended it
    std::string out;          // standard output, decoded as UTF-8 with U+FFFD for bad bytes (raw_output: as written)
    std::string err;          // standard error, decoded the same way
    std::string error;        // why it could not be started, empty otherwise
};

// Resolves a bare command name through PATH, taking absolute PATH entries only;
// returns the absolute path of the first regular executable file, or nothing.
// A name holding a '/' is returned as it is when it is absolute, otherwise nothing.
std::optional<std::filesystem::path> resolve_executable(const std::string& name);

// A child process started from an argument vector without a shell, in a process group
// of its own, killed with the parent (PR_SET_PDEATHSIG). The destructor kills and reaps it.
// Children die with the parent process, not with the thread that started them.
class ChildProcess {
public:
    // Starts argv[0] (resolved with resolve_executable) with the arguments argv[1..];
    // throws std::system_error when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    // Kills the process group (when still running) and reaps the child.
    ~ChildProcess();

    // Returns the child's process id.
    [[nodiscard]] int pid() const noexcept;

    // Writes all bytes to the child's standard input; returns false on a broken pipe or when
    // the child was started without a stdin pipe.
    bool write_stdin(std::string_view bytes) noexcept;

    // Closes the child's standard input (it sees end of file).
    void close_stdin() noexcept;

    // Reads standard output until `done(buffer)` is true, the stream ends or the deadline passes,
    // appending raw bytes to `buffer` and draining standard error into `err_buffer` meanwhile;
    // returns true when `done` became true.
    template <typename Done>
    bool read_until(std::string& buffer, std::string& err_buffer, Done&& done,
                    std::chrono::steady_clock::time_point deadline);

    // Reads both streams until they end or the deadline passes, raw bytes; returns false on time-out.
    bool read_all(std::string& out, std::string& err, std::chrono::steady_clock::time_point deadline);

    // Waits for the child to end until the deadline; returns its exit code (128 + signal when
    // a signal ended it), or nothing on time-out.
    std::optional<int> wait_until(std::chrono::steady_clock::time_point deadline);

    // Sends SIGKILL to the child's process group and reaps the child; safe to call twice.
    void kill() noexcept;

private:
    // One poll round over the open output pipes; appends what arrived; returns false once both
    // streams have ended or the deadline passed.
    bool pump(std::string& out, std::string& err, std::chrono::steady_clock::time_point deadline);

    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;
};

template <typename Done>
bool ChildProcess::read_until(std::string& buffer, std::string& err_buffer, Done&& done,
                              std::chrono::steady_clock::time_point deadline)
{
    while (!done(buffer)) {
        if (!pump(buffer, err_buffer, deadline)) {
            return done(buffer);
        }
    }
    return true;
}

// Runs argv to its end with the given time-out: no shell, standard input from /dev/null,
// both streams drained, the whole process group killed on time-out. Never throws for a
// program that cannot be started: the result says so.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const SpawnOptions& options = {});

// Starts a program for the user and lets it go (launchers, outside programs): argv[0] resolved
// with resolve_executable, no shell, all three standard streams on /dev/null, a session of its
// own, no parent-death signal, so it outlives this program and no terminal signal reaches it.
// It is started through a short-lived intermediate process that is reaped before this returns;
// the program itself is then reaped by the system, so no zombie stays. Returns once the program
// has been executed (not when it ends); on failure the result holds the system's error text.
// Safe from any thread.
[[nodiscard]] LaunchResult start_detached(const std::vector<std::string>& argv);

// How a program started for the user ended right after its start.
struct EarlyEnd {
    int exit_code = 0;       // its exit status, or 128 + the number of the signal that ended it
    std::string error_text;  // what it wrote on standard error: at most 4 KiB, decoded as UTF-8, trimmed
};

// Starts a program for the user like start_detached, but watches the first `watch` (whole
// seconds) of its life: when it ends within that time with a status other than 0, `ended` is
// called, on a daemon thread that ends by then, with the status and what the program wrote on
// standard error. For that the program's standard error is a private file without a name
// instead of /dev/null, for its whole life; and the short-lived intermediate process stays for
// the watch (reaped by the watching thread). Safe from any thread.
[[nodiscard]] LaunchResult start_detached(const std::vector<std::string>& argv, std::chrono::seconds watch,
                                          std::function<void(const EarlyEnd&)> ended);

} // namespace platform
