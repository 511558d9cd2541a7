#include "ortelo/pipeline/ai_handover.hpp"

#include "ortelo/core/run_log.hpp"
#include "platform/error_text.hpp"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace ortelo {

namespace {

using namespace std::chrono_literals;

// One open AI window watched on the GUI thread until it is gone or done.
class AiWindowWatch : public std::enable_shared_from_this<AiWindowWatch> {
public:
    // Watches `window` for the run whose worker waits on `done_event`.
    AiWindowWatch(std::shared_ptr<AiWindowView> window, std::shared_ptr<platform::Event> done_event, GuiScheduler gui)
        : window_(std::move(window)), done_event_(std::move(done_event)), gui_(std::move(gui))
    {
    }

    // Logs the close and releases the worker, once.
    void on_close() noexcept
    {
        if (released_) {
            return;
        }
        released_ = true;
        try {
            log().info("AI window: close event");
        } catch (...) {
        }
        done_event_->set();
    }

    // Routes the close box to stop-then-release; the handler does not keep the window alive.
    void install_close_handler()
    {
        const std::weak_ptr<AiWindowWatch> weak = weak_from_this();
        window_->set_close_handler([weak] {
            if (const auto self = weak.lock()) {
                self->window_->stop();
                self->on_close();
            }
        });
    }

    // Polls the window after `delay`; the pending poll keeps the watch alive.
    void schedule(std::chrono::milliseconds delay)
    {
        gui_.after(delay, [self = shared_from_this()] { self->check_done(); });
    }

    // One poll: a window gone or done releases the worker. A done window is destroyed unless it
    // keeps its verdict for the user; the polls go on every 500 ms while it is open.
    void check_done()
    {
        if (!window_->exists()) {
            on_close();
            return;
        }
        if (window_->done()) {
            on_close();
            if (!window_->keeps_verdict()) {
                try {
                    window_->destroy();
                } catch (...) {
                }
                return;
            }
        }
        schedule(500ms);
    }

private:
    std::shared_ptr<AiWindowView> window_;
    std::shared_ptr<platform::Event> done_event_;
    GuiScheduler gui_;
    bool released_ = false;  // the worker has been released
};

// Opens and watches the window; runs on the GUI thread. Never throws.
void open_ai_window(const GuiScheduler& gui, const AiWindowFactory& factory, const AiWindowRequest& request,
                    const std::shared_ptr<platform::Event>& done_event) noexcept
{
    try {
        if (!factory) {
            log().error("AI window: no root");
            done_event->set();
            return;
        }
        log().info("AI window: creating...");
        auto window = factory(request);
        if (!window) {
            throw std::runtime_error("the window could not be made");
        }
        log().info("AI window: created OK");
        const auto watch = std::make_shared<AiWindowWatch>(std::move(window), done_event, gui);
        watch->install_close_handler();
        watch->schedule(1000ms);
    } catch (...) {
        try {
            const std::string message = platform::current_error_text();
            log().error("AI window error: {}\n{}: {}", message, platform::current_error_kind(), message);
        } catch (...) {
        }
        done_event->set();
    }
}

} // namespace

AiWindowLauncher make_ai_window_launcher(GuiScheduler gui, AiWindowFactory factory)
{
    return [gui = std::move(gui), factory = std::move(factory)](AiWindowRequest request,
                                                                 std::shared_ptr<platform::Event> done_event) {
        auto shared_request = std::make_shared<AiWindowRequest>(std::move(request));
        bool posted = false;
        try {
            posted = gui.post && gui.post([gui, factory, shared_request, done_event] {
                open_ai_window(gui, factory, *shared_request, done_event);
            });
        } catch (...) {
            posted = false;
        }
        if (!posted) {
            log().error("AI window: no root");
            done_event->set();
        }
    };
}

} // namespace ortelo
