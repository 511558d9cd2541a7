#include "ortelo/core/run_log.hpp"

#include "ortelo/core/constants.hpp"
#include "platform/write_all.hpp"
#include "suite/log_failure.hpp"
#include "suite/py_format.hpp"

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ortelo {

namespace {

// The level names the run log shows.
std::string_view level_name(spdlog::level::level_enum level) noexcept
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "CRITICAL";
    default:
        return "NOTSET";
    }
}

// Pattern flag %* : the level name.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const auto name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<LevelNameFlag>();
    }
};

// Pattern flag %& : the message, its inner line breaks written as CR LF like every line end.
class MessageFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const auto text = msg.payload;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
                dest.push_back('\r');
            }
            dest.push_back(text[i]);
        }
    }
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<MessageFlag>();
    }
};

// Returns the formatter of run log lines.
std::unique_ptr<spdlog::formatter> make_line_formatter()
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n");
    formatter->add_flag<LevelNameFlag>('*').add_flag<MessageFlag>('&').set_pattern("%H:%M:%S [%*] %&");
    return formatter;
}

// The program's logger; replaced only by open_run_log during the start-up.
std::mutex logger_mutex;
std::shared_ptr<spdlog::logger> program_logger;

// Returns the logger to use before the run log exists: it drops every record.
std::shared_ptr<spdlog::logger> silent_logger()
{
    static const auto silent =
        std::make_shared<spdlog::logger>("Ortelo", std::make_shared<spdlog::sinks::null_sink_mt>());
    return silent;
}

// Returns the third start line's description of the run-time environment.
std::string runtime_description()
{
    utsname uts{};
    std::string system = "Linux";
    if (uname(&uts) == 0) {
        system = fmt::format("{} {} {}", uts.sysname, uts.release, uts.machine);
    }
    return fmt::format("native C++ build (GCC {}, glibc {}) on {}, platform posix", __VERSION__,
                       gnu_get_libc_version(), system);
}

} // namespace

spdlog::logger& log() noexcept
{
    std::lock_guard lock{logger_mutex};
    if (!program_logger) {
        program_logger = silent_logger();
    }
    return *program_logger;
}

std::string run_log_file_name(std::chrono::system_clock::time_point start)
{
    return "batch_" + suite::format_local_time(start, "%Y%m%d_%H%M%S") + ".log";
}

std::filesystem::path open_run_log(const std::filesystem::path& log_dir,
                                   std::chrono::system_clock::time_point start)
{
    std::filesystem::path log_file = log_dir / run_log_file_name(start);
    spdlog::sink_ptr sink;
    try {
        std::filesystem::create_directories(log_dir);
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file.string(), false);
    } catch (const std::exception&) {
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        log_file.clear();
    }
    sink->set_formatter(make_line_formatter());
    // A file that stops taking lines (a full disk) is told once on standard error, where the log
    // goes when its file cannot be opened; standard error itself fails silently.
    std::function<void(const std::string&)> tell;
    if (!log_file.empty()) {
        tell = [log_file](const std::string& failure) {
            (void)platform::write_all(STDERR_FILENO, suite::log_failure_text(log_file, failure) + "\n");
        };
    }
    const spdlog::err_handler told_once = suite::log_failure_told_once(std::move(tell));

    auto program = std::make_shared<spdlog::logger>("Ortelo", sink);
    program->set_level(spdlog::level::info);
    program->flush_on(spdlog::level::trace);
    program->set_error_handler(told_once);

    auto others = std::make_shared<spdlog::logger>("", sink);
    others->set_level(spdlog::level::warn);
    others->flush_on(spdlog::level::trace);
    others->set_error_handler(told_once);
    spdlog::set_default_logger(others);

    std::lock_guard lock{logger_mutex};
    // A reopened log (tests) keeps the earlier logger alive: references handed out stay valid.
    static std::vector<std::shared_ptr<spdlog::logger>> retired;
    if (program_logger) {
        retired.push_back(program_logger);
    }
    program_logger = std::move(program);
    return log_file;
}

void write_start_lines(const std::filesystem::path& log_file)
{
    auto& logger = log();
    logger.info(std::string(60, '='));
    logger.info("Ortelo {} started, log: {}", APP_VERSION,
                log_file.empty() ? std::string{"(standard error)"} : log_file.string());
    logger.info(runtime_description());
}

} // namespace ortelo
