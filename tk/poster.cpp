#include "tk/poster.hpp"

#include <utility>

namespace tk {

namespace {

// What a posted event carries; it lives on the heap from post until it runs or is dropped.
struct Posted {
    const PostChannel* channel;
    std::optional<Liveness> owner;
    std::function<void()> fn;
};

// The event Tcl queues; allocated with ckalloc and freed by Tcl after it is handled or deleted.
struct PostedEvent {
    Tcl_Event header;
    Posted* posted;
};

// run_posted --
//   Called by Tcl on the Tk thread when a posted event reaches the head of its queue (from the
//   event loop or any nested wait).
// Results: 1: the event was handled and Tcl frees it.
// Side effects: runs the closure unless its owner has ended (errors go to the sink) and frees
//   what the event carried.
int run_posted(Tcl_Event* event, int /*flags*/)
{
    auto* posted_event = reinterpret_cast<PostedEvent*>(event);
    std::unique_ptr<Posted> posted(posted_event->posted);
    posted_event->posted = nullptr;
    if (posted) {
        posted->channel->run(posted->fn, posted->owner);
    }
    return 1;
}

// drop_posted --
//   Called by Tcl for each queued event while PostChannel::close deletes the channel's events.
// Results: 1 for an event of this channel (Tcl then removes and frees it), 0 for any other.
// Side effects: frees the closure of a matching event unrun.
int drop_posted(Tcl_Event* event, ClientData channel)
{
    if (event->proc != &run_posted) {
        return 0;
    }
    auto* posted_event = reinterpret_cast<PostedEvent*>(event);
    if (posted_event->posted == nullptr || posted_event->posted->channel != channel) {
        return 0;
    }
    delete posted_event->posted;  // NOLINT: the event's payload was released from a unique_ptr in post
    posted_event->posted = nullptr;
    return 1;
}

} // namespace

PostChannel::PostChannel(std::shared_ptr<const ErrorSink> errors)
    : errors_(std::move(errors)), thread_(Tcl_GetCurrentThread())
{
}

bool PostChannel::post(std::optional<Liveness> owner, std::function<void()> fn)
{
    // The event does not keep the channel alive: close() drops every queued event first.
    auto posted = std::make_unique<Posted>(Posted{this, std::move(owner), std::move(fn)});
    std::lock_guard lock(mutex_);
    if (!open_) {
        return false;
    }
    auto* event = reinterpret_cast<PostedEvent*>(ckalloc(sizeof(PostedEvent)));
    event->header.proc = &run_posted;
    event->header.nextPtr = nullptr;
    event->posted = posted.release();
    Tcl_ThreadQueueEvent(thread_, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(thread_);
    return true;
}

void PostChannel::close() noexcept
{
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    Tcl_DeleteEvents(&drop_posted, this);
}

void PostChannel::run(std::function<void()>& fn, const std::optional<Liveness>& owner) const noexcept
{
    if (owner && !owner->alive()) {
        return;
    }
    errors_->guard("posted closure", fn);
}

bool Poster::post(std::function<void()> fn) const
{
    return channel_ && channel_->post(std::nullopt, std::move(fn));
}

bool Poster::post(const Liveness& owner, std::function<void()> fn) const
{
    return channel_ && channel_->post(owner, std::move(fn));
}

} // namespace tk
