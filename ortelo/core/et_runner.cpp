#include "ortelo/core/et_runner.hpp"

#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/run_log.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ortelo {

namespace {

// Sends a library line to the run log.
void log_line(suite::ExiftoolLogLevel level, const std::string& text)
{
    switch (level) {
    case suite::ExiftoolLogLevel::info:
        log().info("{}", text);
        break;
    case suite::ExiftoolLogLevel::warning:
        log().warn("{}", text);
        break;
    case suite::ExiftoolLogLevel::error:
        log().error("{}", text);
        break;
    }
}

// Runs one call through `run`, logging its exit code, time-out or start failure.
template <typename Run>
suite::ExiftoolRun logged(const suite::ExiftoolArgs& args, std::chrono::milliseconds timeout, Run&& run)
{
    try {
        suite::ExiftoolRun result = run();
        const bool expected = result.exit_code == 0 || (result.exit_code == 2 && opens_with_condition(args));
        if (!expected) {
            log().warn("exiftool rc={}, stderr={}", result.exit_code, platform::first_characters(platform::trimmed(result.err), 300));
        }
        return result;
    } catch (const suite::ExiftoolTimeout&) {
        log().error("exiftool TIMEOUT {}s", timeout_seconds_text(timeout));
        throw;
    } catch (const std::exception& error) {
        log().error("exiftool exception: {}", error.what());
        throw;
    }
}

} // namespace

std::mutex& _et_write_lock() noexcept
{
    static std::mutex lock;
    return lock;
}

const suite::ExiftoolRunner& et_runner()
{
    static const suite::ExiftoolRunner runner{suite::ExiftoolProfile{
        .program = [] { return _get_exiftool(); },
        .file_head = {"-P", "-charset", "utf8", "-charset", "filename=utf8"},
        .command_line_head = {},
        .default_timeout = ET_DEFAULT_TIMEOUT,
        .log = log_line,
    }};
    return runner;
}

suite::ExiftoolRun _et_run(const suite::ExiftoolArgs& args, std::chrono::milliseconds timeout, std::mutex* lock)
{
    return logged(args, timeout, [&] { return et_runner().run_argument_file(args, timeout, lock); });
}

suite::ExiftoolRun _et_run_command_line(const suite::ExiftoolArgs& args, std::chrono::milliseconds timeout)
{
    return logged(args, timeout, [&] { return et_runner().run_command_line(args, timeout); });
}

bool opens_with_condition(const suite::ExiftoolArgs& args) noexcept
{
    const auto& commands = args.commands();
    if (commands.size() < 2) {
        return false;
    }
    return std::find(commands.front().begin(), commands.front().end(), "-if") != commands.front().end();
}

std::string timeout_seconds_text(std::chrono::milliseconds timeout)
{
    if (timeout.count() % 1000 == 0) {
        return std::to_string(timeout.count() / 1000);
    }
    return fmt::format("{}", static_cast<double>(timeout.count()) / 1000.0);
}

} // namespace ortelo
