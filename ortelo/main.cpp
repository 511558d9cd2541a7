// Ortelo: finds where photos were taken and writes it into them.

#include "ortelo/core/run_log.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/pipeline/command_line.hpp"
#include "ortelo/pipeline/single_file.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Ends the process without running static destructors, which would pull the registry and the
// loggers away from daemon threads that may still be running; flushes what they wrote first.
[[noreturn]] void end_process(int status) noexcept
{
    try {
        std::cout.flush();
        std::cerr.flush();
        ortelo::log().flush();
        spdlog::default_logger_raw()->flush();
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// Shows a message box of a single-photo run. The windows of Ortelo are not built yet, so the box's
// title and text are written to standard output.
void print_box(ortelo::BoxKind /*kind*/, std::string_view title, std::string_view text)
{
    std::cout << title << '\n' << text << '\n';
    std::cout.flush();
}

// Runs what the command line asks for; returns the exit status.
int run(const std::vector<std::string>& arguments)
{
    using ortelo::LaunchKind;
    const auto plan = ortelo::plan_launch(ortelo::parse_command_line(arguments));
    switch (plan.kind) {
    case LaunchKind::single_file:
        return ortelo::_process_single_file(plan.target_path, plan.mode, plan.headless,
                                            ortelo::SingleFileOutput{std::cout, std::cerr, print_box});
    case LaunchKind::file_not_found:
        std::cout << "File not found: " << plan.target << '\n';
        return 0;
    case LaunchKind::show_location:
    case LaunchKind::preset_main_window:
    case LaunchKind::sync:
    case LaunchKind::main_window:
        // The windows of these modes are not part of this build yet: the program ends here.
        return 0;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        ortelo::start_up();
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        end_process(run(arguments));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ortelo: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ortelo: unknown error\n");
    }
    end_process(1);
}
