#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace suite {

// A detached background thread that ends with the program, with a mark that tells whether its body
// is still running. Its body catches everything and writes it to the process-wide default logger
// (Ortelo's run log; standard error in Tagmend).
class DaemonThread {
public:
    // Starts `body` on a new detached thread; `name` names it in the run log when the body throws.
    DaemonThread(std::string_view name, std::function<void()> body);

    // Returns whether the body has not returned yet.
    [[nodiscard]] bool is_alive() const noexcept { return running_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> running_;
};

} // namespace suite
