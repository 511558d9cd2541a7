#include "tagmend/engine/et_run.hpp"

#include <iostream>
#include <stdexcept>

namespace tagmend {

suite::ExiftoolLog stderr_log()
{
    return [](suite::ExiftoolLogLevel level, const std::string& text) {
        if (level != suite::ExiftoolLogLevel::info) {
            std::cerr << text << '\n';
        }
    };
}

std::string et_run(ExiftoolLocator& locator, const suite::ExiftoolArgs& args, std::chrono::milliseconds timeout)
{
    if (args.channel() != suite::ArgumentChannel::command_line) {
        throw std::invalid_argument("et_run takes arguments built for the command line");
    }
    std::string program = require_exiftool(locator);
    const suite::ExiftoolRunner runner{suite::ExiftoolProfile{
        .program = [program] { return program; },
        .file_head = {},
        .command_line_head = {"-P"},
        .default_timeout = timeout,
        .log = stderr_log(),
    }};
    return runner.run_command_line(args, timeout).out;
}

} // namespace tagmend
