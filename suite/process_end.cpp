#include "suite/process_end.hpp"

#include <cstdio>
#include <iostream>

#include <spdlog/spdlog.h>
#include <unistd.h>

namespace suite {

void end_process(int status, const std::function<void()>& flush_more) noexcept
{
    try {
        if (flush_more) {
            flush_more();
        }
        std::cout.flush();
        std::cerr.flush();
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
        spdlog::default_logger_raw()->flush();
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace suite
