#include "suite/daemon_thread.hpp"

#include <exception>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

namespace suite {

DaemonThread::DaemonThread(std::string_view name, std::function<void()> body)
    : running_(std::make_shared<std::atomic<bool>>(true))
{
    std::thread([running = running_, name = std::string(name), body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& error) {
            spdlog::default_logger_raw()->error("{} thread failed: {}", name, error.what());
        } catch (...) {
            spdlog::default_logger_raw()->error("{} thread failed", name);
        }
        running->store(false, std::memory_order_release);
    }).detach();
}

} // namespace suite
