#include "platform/child_process.hpp"

#include "platform/program_search.hpp"
#include "platform/temp_file.hpp"

#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
extern char** environ;
}

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// PATH used when the environment has none.
constexpr std::string_view DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";
constexpr std::size_t READ_CHUNK = 64 * 1024;

// The step at which a child failed before its program ran, sent back through the report pipe.
enum class ChildStep : int { setup = 1, working_dir = 2, exec = 3 };

// What a child writes to the report pipe when it cannot run its program.
struct ChildFailure {
    ChildStep step;
    int error;
};

// Makes a copy of this process, like fork(), but without running the fork handlers that libraries
// register. Those handlers run in the copy and may allocate (Tcl's notifier does); in a copy of a
// threaded process an allocation can wait for ever on a lock that another thread held at the time
// of the copy. Every child here runs only system calls until it starts its program or ends, so it
// needs none of them. Returns 0 in the copy, the copy's id in the caller, -1 with errno on failure.
pid_t copy_process() noexcept
{
    return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

// Everything a child needs, prepared before the fork so the child allocates nothing.
struct SpawnPlan {
    std::string program;             // absolute path of the executable
    std::vector<std::string> args;   // argv[0..]
    std::vector<char*> argv;         // pointers into args, ending with nullptr
    std::string working_dir;         // empty: keep the parent's
    bool stdin_pipe = false;
};

// What a spawn produced: the process and the parent's pipe ends, or why it failed.
struct SpawnOutcome {
    pid_t pid = -1;
    UniqueFd stdin_fd;
    UniqueFd stdout_fd;
    UniqueFd stderr_fd;
    int error = 0;        // errno value when the spawn failed
    std::string what;     // what was being done when it failed
};

// Returns the exit code of a wait status: the exit status, or 128 + the signal number.
int decode_status(int status) noexcept
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Moves a descriptor to number 3 or above (keeping close-on-exec), so that placing the
// child's ends on 0, 1 and 2 never overwrites another end; returns false on failure.
bool lift_above_standard(UniqueFd& fd) noexcept
{
    if (fd.get() > STDERR_FILENO) {
        return true;
    }
    const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0) {
        return false;
    }
    fd.reset(lifted);
    return true;
}

// Creates a close-on-exec pipe; returns false on failure (errno set).
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) noexcept
{
    std::array<int, 2> fds{-1, -1};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return false;
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// Returns the number past the highest descriptor a child may hold, for closing them by hand.
int descriptor_limit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    }
    return 1024;
}

// Reads the report of a child that could not run its program into `failure`; returns the bytes
// read: sizeof failure for a report, 0 at end of file (the program runs).
ssize_t read_report(int report_fd, ChildFailure& failure) noexcept
{
    ssize_t got = 0;
    do {
        got = ::read(report_fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Waits for the child `pid` to end and returns its wait status (0 when it cannot be waited for).
int wait_for(pid_t pid) noexcept
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Reports a failure to the parent and ends the child. Runs in the forked child: only
// async-signal-safe calls.
[[noreturn]] void child_fail(int report_fd, ChildStep step, int error) noexcept
{
    const ChildFailure failure{step, error};
    while (::write(report_fd, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Makes a forked child ready to run a program: every descriptor above the standard streams is
// marked close-on-exec (some library may have opened one without), ignored signals get their
// default handling back (they would stay ignored across exec) and no signal stays blocked.
// Only async-signal-safe calls.
void prepare_exec(int max_fd) noexcept
{
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd < max_fd; ++fd) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction default_action {};
            default_action.sa_handler = SIG_DFL;
            ::sigaction(signal_number, &default_action, nullptr);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The forked child: joins a new process group, arranges to die with the parent, places its
// standard streams, marks every other descriptor close-on-exec and runs the program. Only
// async-signal-safe calls, since the parent may have other threads.
[[noreturn]] void child_main(const SpawnPlan& plan, pid_t parent, int stdin_fd, int stdout_fd, int stderr_fd,
                             int report_fd, int max_fd) noexcept
{
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        child_fail(report_fd, ChildStep::setup, errno);
    }
    // The parent may have died before the request above took effect.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    if (::dup2(stdin_fd, STDIN_FILENO) < 0 || ::dup2(stdout_fd, STDOUT_FILENO) < 0 ||
        ::dup2(stderr_fd, STDERR_FILENO) < 0) {
        child_fail(report_fd, ChildStep::setup, errno);
    }
    if (!plan.working_dir.empty() && ::chdir(plan.working_dir.c_str()) != 0) {
        child_fail(report_fd, ChildStep::working_dir, errno);
    }
    prepare_exec(max_fd);
    ::execve(plan.program.c_str(), plan.argv.data(), environ);
    child_fail(report_fd, ChildStep::exec, errno);
}

// Starts the plan's program: pipes, fork, and the report of a child that could not run it.
// Runs on the spawner thread only.
SpawnOutcome spawn_now(const SpawnPlan& plan)
{
    SpawnOutcome outcome;
    // Drops the parent's ends and records why the spawn failed.
    const auto failed = [&outcome](int error, std::string what) {
        outcome.stdin_fd.reset();
        outcome.stdout_fd.reset();
        outcome.stderr_fd.reset();
        outcome.error = error;
        outcome.what = std::move(what);
        return std::move(outcome);
    };

    UniqueFd child_stdin;
    if (plan.stdin_pipe) {
        if (!make_pipe(child_stdin, outcome.stdin_fd)) {
            const int error = errno;
            return failed(error, "cannot create a pipe");
        }
    } else {
        child_stdin.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!child_stdin) {
            const int error = errno;
            return failed(error, "cannot open /dev/null");
        }
    }
    UniqueFd child_stdout;
    UniqueFd child_stderr;
    UniqueFd report_read;
    UniqueFd report_write;
    if (!make_pipe(outcome.stdout_fd, child_stdout) || !make_pipe(outcome.stderr_fd, child_stderr) ||
        !make_pipe(report_read, report_write)) {
        const int error = errno;
        return failed(error, "cannot create a pipe");
    }
    if (!lift_above_standard(child_stdin) || !lift_above_standard(child_stdout) ||
        !lift_above_standard(child_stderr) || !lift_above_standard(report_write)) {
        const int error = errno;
        return failed(error, "cannot move a pipe");
    }

    const int max_fd = descriptor_limit();
    const pid_t parent = ::getpid();
    const pid_t pid = copy_process();
    if (pid < 0) {
        const int error = errno;
        return failed(error, "cannot start " + plan.program);
    }
    if (pid == 0) {
        child_main(plan, parent, child_stdin.get(), child_stdout.get(), child_stderr.get(), report_write.get(),
                   max_fd);
    }

    // Only the child holds the write end now: end of file means the program is running.
    report_write.reset();
    child_stdin.reset();
    child_stdout.reset();
    child_stderr.reset();
    ChildFailure failure{};
    if (read_report(report_read.get(), failure) == static_cast<ssize_t>(sizeof failure)) {
        (void)wait_for(pid);
        switch (failure.step) {
        case ChildStep::working_dir:
            return failed(failure.error, "cannot start " + plan.program + " in " + plan.working_dir);
        case ChildStep::setup:
            return failed(failure.error, "cannot prepare the process for " + plan.program);
        case ChildStep::exec:
            break;
        }
        return failed(failure.error, "cannot start " + plan.program);
    }
    outcome.pid = pid;
    return outcome;
}

// The one thread that forks every child. PR_SET_PDEATHSIG fires when the thread that forked a
// child ends, not the process; forking from a thread that lives as long as the process makes
// children die with the process and not with whatever worker thread happened to start them.
class Spawner {
public:
    // Returns the process's spawner, starting its thread on first use.
    static Spawner& instance()
    {
        static Spawner spawner;
        return spawner;
    }

    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    // Stops and joins the thread (at process end).
    ~Spawner()
    {
        if (::getpid() != owner_) {
            thread_.detach(); // a forked copy: the thread stayed in the original process
            return;
        }
        {
            std::lock_guard lock{mutex_};
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Runs the plan on the spawner thread and waits for its outcome.
    SpawnOutcome spawn(const SpawnPlan& plan)
    {
        if (::getpid() != owner_) {
            // A forked copy of the process has no spawner thread (and its lock may be stale):
            // the calling thread forks, and the children die with it.
            return spawn_now(plan);
        }
        Job job{&plan, {}, false};
        std::unique_lock lock{mutex_};
        queue_.push_back(&job);
        wake_.notify_all();
        finished_.wait(lock, [&job] { return job.done; });
        return std::move(job.outcome);
    }

private:
    // One spawn request, owned by the waiting caller.
    struct Job {
        const SpawnPlan* plan;
        SpawnOutcome outcome;
        bool done;
    };

    Spawner() : owner_{::getpid()}, thread_{[this] { run(); }} {}

    // Serves requests until the spawner stops; every signal stays blocked on this thread.
    void run() noexcept
    {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lock{mutex_};
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            Job* job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            try {
                job->outcome = spawn_now(*job->plan);
            } catch (...) {
                job->outcome = SpawnOutcome{};
                job->outcome.error = ENOMEM;
                job->outcome.what = "cannot start " + job->plan->program;
            }
            lock.lock();
            job->done = true;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    pid_t owner_; // the process the thread runs in
    std::thread thread_; // last, so it starts after the members it uses exist
};

[[noreturn]] void throw_errno(int error, const std::string& what)
{
    throw std::system_error{error, std::generic_category(), what};
}

// Returns a plan that runs argv: checked (a program, no NUL byte) and its program resolved with
// resolve_executable. Throws std::system_error saying what is wrong.
SpawnPlan plan_for(const std::vector<std::string>& argv)
{
    if (argv.empty()) {
        throw_errno(EINVAL, "cannot start a process without a program");
    }
    for (const auto& arg : argv) {
        if (arg.find('\0') != std::string::npos) {
            throw_errno(EINVAL, "cannot start " + argv.front() + ": an argument holds a NUL byte");
        }
    }
    const auto program = resolve_executable(argv.front());
    if (!program) {
        if (argv.front().find('/') != std::string::npos) {
            throw_errno(ENOENT, "cannot start " + argv.front() + ": a relative path is never run");
        }
        throw_errno(ENOENT, "cannot start " + argv.front() + ": not found in the absolute PATH folders");
    }
    SpawnPlan plan;
    plan.program = program->string();
    plan.args = argv;
    for (auto& arg : plan.args) {
        plan.argv.push_back(arg.data());
    }
    plan.argv.push_back(nullptr);
    return plan;
}

// Returns the milliseconds left until the deadline for poll(), rounded up; 0 when it passed.
int poll_timeout(Clock::time_point deadline) noexcept
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

// Closes a descriptor member and marks it gone.
void close_fd(int& fd) noexcept
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

std::optional<std::filesystem::path> resolve_executable(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) {
        if (name.front() == '/') {
            return std::filesystem::path{name};
        }
        return std::nullopt;
    }
    const char* path_variable = std::getenv("PATH");
    const std::string_view search = path_variable != nullptr ? std::string_view{path_variable} : DEFAULT_PATH;
    // Empty and relative entries name the current folder or one below it: never searched.
    for (const auto& folder : absolute_path_folders(search)) {
        const auto candidate = (folder / name).lexically_normal();
        if (is_executable_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    SpawnPlan plan = plan_for(argv);
    plan.working_dir = options.working_dir.string();
    plan.stdin_pipe = options.stdin_pipe;

    SpawnOutcome outcome = Spawner::instance().spawn(plan);
    if (outcome.pid < 0) {
        throw_errno(outcome.error, outcome.what);
    }
    for (const auto& fd : {std::cref(outcome.stdout_fd), std::cref(outcome.stderr_fd)}) {
        const int flags = ::fcntl(fd.get().get(), F_GETFL);
        ::fcntl(fd.get().get(), F_SETFL, flags | O_NONBLOCK);
    }
    pid_ = outcome.pid;
    stdin_fd_ = outcome.stdin_fd.release();
    stdout_fd_ = outcome.stdout_fd.release();
    stderr_fd_ = outcome.stderr_fd.release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_{std::exchange(other.pid_, -1)},
      stdin_fd_{std::exchange(other.stdin_fd_, -1)},
      stdout_fd_{std::exchange(other.stdout_fd_, -1)},
      stderr_fd_{std::exchange(other.stderr_fd_, -1)},
      reaped_{std::exchange(other.reaped_, true)},
      exit_code_{other.exit_code_}
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        close_stdin();
        close_fd(stdout_fd_);
        close_fd(stderr_fd_);
        kill();
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        stderr_fd_ = std::exchange(other.stderr_fd_, -1);
        reaped_ = std::exchange(other.reaped_, true);
        exit_code_ = other.exit_code_;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    close_stdin();
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
    kill();
}

int ChildProcess::pid() const noexcept
{
    return pid_;
}

bool ChildProcess::write_stdin(std::string_view bytes) noexcept
{
    if (stdin_fd_ < 0) {
        return false;
    }
    // A write to a pipe whose reader is gone raises SIGPIPE at this thread, which would end the
    // process: hold it blocked for the write and take it back off if this write raised it.
    sigset_t pipe_signal;
    ::sigemptyset(&pipe_signal);
    ::sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    ::sigpending(&pending);
    const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;
    sigset_t old_mask;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);

    bool ok = true;
    while (!bytes.empty()) {
        const auto written = ::write(stdin_fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            if (errno == EPIPE && !was_pending) {
                const timespec no_wait{0, 0};
                while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ok;
}

void ChildProcess::close_stdin() noexcept
{
    close_fd(stdin_fd_);
}

bool ChildProcess::read_all(std::string& out, std::string& err, std::chrono::steady_clock::time_point deadline)
{
    while (pump(out, err, deadline)) {
    }
    return stdout_fd_ < 0 && stderr_fd_ < 0;
}

std::optional<int> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline)
{
    if (reaped_) {
        return exit_code_;
    }
    if (pid_ < 0) {
        return std::nullopt;
    }
    auto pause = std::chrono::microseconds{500};
    while (true) {
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            reaped_ = true;
            exit_code_ = decode_status(status);
            return exit_code_;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            // Someone else reaped it; its status is lost.
            reaped_ = true;
            exit_code_ = -1;
            return exit_code_;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds{20000});
    }
}

void ChildProcess::kill() noexcept
{
    if (pid_ < 0 || reaped_) {
        return;
    }
    // The unreaped child keeps its process group id taken, so this reaches no stranger.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    reaped_ = true;
    exit_code_ = result == pid_ ? decode_status(status) : -1;
}

bool ChildProcess::pump(std::string& out, std::string& err, std::chrono::steady_clock::time_point deadline)
{
    std::array<pollfd, 2> polled{};
    std::array<int*, 2> owners{};
    std::array<std::string*, 2> sinks{};
    nfds_t count = 0;
    for (auto [fd, sink] : {std::pair{&stdout_fd_, &out}, std::pair{&stderr_fd_, &err}}) {
        if (*fd >= 0) {
            polled[count] = pollfd{*fd, POLLIN, 0};
            owners[count] = fd;
            sinks[count] = sink;
            ++count;
        }
    }
    if (count == 0 || Clock::now() >= deadline) {
        return false;
    }
    const int ready = ::poll(polled.data(), count, poll_timeout(deadline));
    if (ready < 0) {
        if (errno == EINTR) {
            return true;
        }
        close_fd(stdout_fd_);
        close_fd(stderr_fd_);
        return false;
    }
    if (ready == 0) {
        return Clock::now() < deadline;
    }
    std::array<char, READ_CHUNK> chunk; // filled by read() before use
    for (nfds_t i = 0; i < count; ++i) {
        if (polled[i].revents == 0) {
            continue;
        }
        const auto got = ::read(*owners[i], chunk.data(), chunk.size());
        if (got > 0) {
            sinks[i]->append(chunk.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close_fd(*owners[i]);
        }
    }
    return stdout_fd_ >= 0 || stderr_fd_ >= 0;
}

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const SpawnOptions& options)
{
    ProcessResult result;
    const auto deadline = Clock::now() + timeout;
    std::optional<ChildProcess> child;
    try {
        child.emplace(argv, options);
    } catch (const std::system_error& error) {
        result.error = error.what();
        return result;
    }
    result.started = true;
    child->close_stdin();

    std::string out;
    std::string err;
    std::optional<int> exit_code;
    if (child->read_all(out, err, deadline)) {
        exit_code = child->wait_until(deadline);
    }
    if (!exit_code) {
        result.timed_out = true;
        child->kill();
        exit_code = child->wait_until(deadline);
    }
    result.exit_code = exit_code.value_or(-1);
    result.out = options.raw_output ? std::move(out) : decode_utf8_lenient(out);
    result.err = decode_utf8_lenient(err);
    return result;
}

namespace {

// What reading a watched program's standard error keeps.
constexpr std::size_t EARLY_END_TEXT_BYTES = 4096;

// The intermediate child of a detached start: leaves the caller's session, forks the program's
// process and ends at once, so the caller reaps it now and the program, orphaned, is reaped by
// the system. The grandchild keeps no parent-death signal (fork clears it), puts standard input
// and output on /dev/null and standard error on `err_fd`, and runs the program. With a
// `status_fd`, the intermediate instead waits up to `watch_seconds` for the program: its wait
// status goes to `status_fd` when it ended by then; otherwise the alarm ends the intermediate and
// the program is left to the system as before. Only async-signal-safe calls.
[[noreturn]] void detached_child_main(const SpawnPlan& plan, int null_fd, int err_fd, int report_fd, int status_fd,
                                      unsigned watch_seconds, int max_fd) noexcept
{
    if (::setsid() < 0) {
        child_fail(report_fd, ChildStep::setup, errno);
    }
    const pid_t program = copy_process();
    if (program < 0) {
        child_fail(report_fd, ChildStep::setup, errno);
    }
    if (program > 0) {
        if (status_fd < 0) {
            ::_exit(0);
        }
        // The caller learns of the exec from the program's copy of the report pipe alone.
        ::close(report_fd);
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        ::sigaction(SIGALRM, &default_action, nullptr);
        sigset_t alarm_only;
        ::sigemptyset(&alarm_only);
        ::sigaddset(&alarm_only, SIGALRM);
        ::sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
        ::alarm(watch_seconds);
        int status = 0;
        while (::waitpid(program, &status, 0) < 0) {
            if (errno != EINTR) {
                ::_exit(0);
            }
        }
        while (::write(status_fd, &status, sizeof status) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 ||
        ::dup2(err_fd, STDERR_FILENO) < 0) {
        child_fail(report_fd, ChildStep::setup, errno);
    }
    prepare_exec(max_fd);
    ::execve(plan.program.c_str(), plan.argv.data(), environ);
    child_fail(report_fd, ChildStep::exec, errno);
}

// Returns the start of what a watched program wrote to its standard error file.
std::string early_end_text(int err_fd)
{
    std::string bytes(EARLY_END_TEXT_BYTES, '\0');
    ssize_t got = 0;
    do {
        got = ::pread(err_fd, bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::string text = decode_utf8_lenient(bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The watch of a detached start, handed to its thread.
struct StartWatch {
    std::chrono::seconds time{0};
    std::function<void(const EarlyEnd&)> ended;
};

// Starts a program for the user (see start_detached), watched when `watch` is given.
LaunchResult start_detached_program(const std::vector<std::string>& argv, std::optional<StartWatch> watch)
{
    LaunchResult result;
    try {
        const SpawnPlan plan = plan_for(argv);
        UniqueFd null_fd{::open("/dev/null", O_RDWR | O_CLOEXEC)};
        if (!null_fd) {
            throw_errno(errno, "cannot open /dev/null");
        }
        UniqueFd report_read;
        UniqueFd report_write;
        if (!make_pipe(report_read, report_write)) {
            throw_errno(errno, "cannot create a pipe");
        }
        UniqueFd err_file;
        UniqueFd status_read;
        UniqueFd status_write;
        if (watch) {
            // The name goes at once; the descriptors keep the file for the program and the watch.
            const TempFile named{"program-messages-", ".txt"};
            err_file.reset(::open(named.path().c_str(), O_RDWR | O_CLOEXEC));
            if (!err_file) {
                throw_errno(errno, "cannot open " + named.path().string());
            }
            if (!make_pipe(status_read, status_write)) {
                throw_errno(errno, "cannot create a pipe");
            }
        }
        if (!lift_above_standard(null_fd) || !lift_above_standard(report_write) ||
            (watch && (!lift_above_standard(err_file) || !lift_above_standard(status_write)))) {
            throw_errno(errno, "cannot move a pipe");
        }
        const int max_fd = descriptor_limit();
        const auto watch_seconds = watch ? static_cast<unsigned>(std::max<std::int64_t>(watch->time.count(), 1)) : 0U;
        const pid_t intermediate = copy_process();
        if (intermediate < 0) {
            throw_errno(errno, "cannot start " + plan.program);
        }
        if (intermediate == 0) {
            detached_child_main(plan, null_fd.get(), watch ? err_file.get() : null_fd.get(), report_write.get(),
                                watch ? status_write.get() : -1, watch_seconds, max_fd);
        }
        report_write.reset();
        status_write.reset();
        // Unwatched, the intermediate child ends at once; reaping it leaves no zombie behind.
        const int status = watch ? 0 : wait_for(intermediate);
        // End of file: the program's process ran exec (which closed its copy of the pipe).
        ChildFailure failure{};
        const ssize_t got = read_report(report_read.get(), failure);
        if (watch && got != 0) {
            // The program never ran: the intermediate ends as soon as it has seen that.
            (void)wait_for(intermediate);
        }
        if (got == static_cast<ssize_t>(sizeof failure)) {
            throw_errno(failure.error, failure.step == ChildStep::exec ? "cannot start " + plan.program
                                                                       : "cannot prepare the process for " + plan.program);
        }
        if (got != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw_errno(ECHILD, "cannot start " + plan.program);
        }
        if (watch) {
            // Daemon thread: it ends with the intermediate, at the latest when the watch time is up.
            std::thread{[intermediate, status_read = std::move(status_read), err_file = std::move(err_file),
                         ended = std::move(watch->ended)]() noexcept {
                try {
                    (void)wait_for(intermediate);
                    int program_status = 0;
                    ssize_t read_bytes = 0;
                    do {
                        read_bytes = ::read(status_read.get(), &program_status, sizeof program_status);
                    } while (read_bytes < 0 && errno == EINTR);
                    // Nothing to read: the program still ran when the watch time was up.
                    if (read_bytes != static_cast<ssize_t>(sizeof program_status)) {
                        return;
                    }
                    const int code = decode_status(program_status);
                    if (code != 0 && ended) {
                        ended(EarlyEnd{code, early_end_text(err_file.get())});
                    }
                } catch (...) {
                    // A watch that cannot report has nobody to tell.
                }
            }}.detach();
        }
    } catch (const std::system_error& error) {
        result.error = error.what();
        return result;
    }
    result.started = true;
    return result;
}

} // namespace

LaunchResult start_detached(const std::vector<std::string>& argv)
{
    return start_detached_program(argv, std::nullopt);
}

LaunchResult start_detached(const std::vector<std::string>& argv, std::chrono::seconds watch,
                            std::function<void(const EarlyEnd&)> ended)
{
    return start_detached_program(argv, StartWatch{watch, std::move(ended)});
}

} // namespace platform
