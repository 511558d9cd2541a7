#pragma once

#include <atomic>
#include <memory>

namespace tk {

// A shared mark that a window is still there; copies share it. Posted closures and timers that carry
// one do nothing once it has ended.
class Liveness {
public:
    // A new mark, alive.
    Liveness() : alive_(std::make_shared<std::atomic<bool>>(true)) {}

    // Returns whether the window is still there.
    [[nodiscard]] bool alive() const noexcept { return alive_->load(std::memory_order_acquire); }

    // Marks the window as gone, for every copy.
    void end() const noexcept { alive_->store(false, std::memory_order_release); }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

} // namespace tk
