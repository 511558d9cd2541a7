// Ortelo: finds where photos were taken and writes it into them.

#include "ortelo/core/run_log.hpp"
#include "ortelo/core/startup.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>

#include <unistd.h>

namespace {

// Ends the process without running static destructors, which would pull the registry and the
// loggers away from daemon threads that may still be running; flushes what they wrote first.
[[noreturn]] void end_process(int status) noexcept
{
    try {
        ortelo::log().flush();
        spdlog::default_logger_raw()->flush();
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace

int main(int /*argc*/, char** /*argv*/)
{
    try {
        ortelo::start_up();
        end_process(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ortelo: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ortelo: unknown error\n");
    }
    end_process(1);
}
