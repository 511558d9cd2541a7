#include "tagmend/app/stderr_logger.hpp"

#include "suite/log_failure.hpp"

#include <memory>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tagmend {

void use_stderr_logger()
{
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>("tagmend", std::move(sink));
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::warn);
    logger->flush_on(spdlog::level::warn);
    // Standard error that cannot be written has nowhere to be told.
    logger->set_error_handler(suite::log_failure_told_once({}));
    spdlog::set_default_logger(std::move(logger));
}

} // namespace tagmend
