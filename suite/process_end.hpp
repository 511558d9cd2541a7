#pragma once

#include <functional>

namespace suite {

// Ends the process with `status` without running static destructors, which would pull loggers and
// registries away from daemon threads that may still run; first runs `flush_more` (errors
// ignored) and flushes the standard streams and every spdlog logger, the default one included.
// Children started with a parent-death signal die with the process.
[[noreturn]] void end_process(int status, const std::function<void()>& flush_more = {}) noexcept;

} // namespace suite
