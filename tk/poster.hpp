#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <tcl.h>

#include "tk/error_sink.hpp"
#include "tk/liveness.hpp"

namespace tk {

// The queue of closures that other threads hand to one Tk thread. Closures run there in the order
// they were posted, from the event loop and from every nested wait (tkwait, message boxes). They
// come before idle work (redraws, geometry), so a closure must not repost itself to poll: use a
// timer for that.
class PostChannel {
public:
    // Made on the Tk thread, whose id it keeps; errors of closures go to `errors`.
    explicit PostChannel(std::shared_ptr<const ErrorSink> errors);

    PostChannel(const PostChannel&) = delete;
    PostChannel& operator=(const PostChannel&) = delete;

    // Queues `fn` for the Tk thread (from any thread); with an owner, the closure is dropped unrun
    // once the owner has ended. Returns false when the channel is closed.
    bool post(std::optional<Liveness> owner, std::function<void()> fn);

    // On the Tk thread: refuses further posts and drops the queued closures unrun.
    void close() noexcept;

    // On the Tk thread: runs one queued closure (called by the event handler).
    void run(std::function<void()>& fn, const std::optional<Liveness>& owner) const noexcept;

private:
    std::shared_ptr<const ErrorSink> errors_;
    Tcl_ThreadId thread_;
    mutable std::mutex mutex_;
    bool open_ = true;
};

// A copyable handle through which any thread posts closures to a Tk thread (see PostChannel).
class Poster {
public:
    // A handle that posts nowhere: post returns false.
    Poster() = default;
    // A handle on `channel`.
    explicit Poster(std::shared_ptr<PostChannel> channel) noexcept : channel_(std::move(channel)) {}

    // Queues `fn` to run on the Tk thread; returns false when the interpreter is gone.
    bool post(std::function<void()> fn) const;

    // Queues `fn`, to run only while `owner` is alive; returns false when the interpreter is gone.
    bool post(const Liveness& owner, std::function<void()> fn) const;

private:
    std::shared_ptr<PostChannel> channel_;
};

} // namespace tk
