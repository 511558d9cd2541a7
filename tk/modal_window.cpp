#include "tk/modal_window.hpp"

#include "tk/window_title.hpp"

#include <chrono>
#include <utility>

namespace tk {

struct ModalWindow::State : std::enable_shared_from_this<ModalWindow::State> {
    // Takes the grab once the window is viewable (see modal_window.cpp).
    void take_grab();
    // Focuses the focus target (see modal_window.cpp).
    void focus_child();
    // Gives focus and grab back as the window goes (see modal_window.cpp).
    void hand_back() noexcept;

    Interp* interp;
    std::string path;
    std::string owner;             // the toplevel of the parent
    std::string focus_target;      // the child focused once the grab is taken; "" for the window
    std::string previous_focus;    // the focus window when show() was called; "" for none
    std::string previous_grab;     // the window that held the grab when this one took it; "" for none
    bool previous_grab_global = false;  // that grab was a global one
    bool shown = false;            // show() was called
    bool grabbed = false;          // this window took the grab
    int grab_tries = 0;            // refused grabs so far
    std::function<void()> close_request;  // the close button's action; empty: close
};

namespace {

// How often, and how far apart, a refused grab is tried again before the window goes on without
// one (another application holds a grab while its menu is open or a drag is under way).
constexpr int GRAB_TRIES = 20;
constexpr std::chrono::milliseconds GRAB_RETRY{50};

// Returns the path Tk knows for a parent given as "" or a path.
std::string parent_path(std::string_view parent)
{
    return parent.empty() ? std::string(".") : std::string(parent);
}

// Returns whether the window `path` exists; false when Tk cannot answer (it is being torn down).
bool window_exists(Interp& interp, const std::string& path) noexcept
{
    try {
        return !path.empty() && interp.exists(path);
    } catch (...) {
        return false;
    }
}

} // namespace

// ModalWindow::State::take_grab --
//   Called from show() and from the window's <Map> binding; acts once, when the window is
//   viewable.
// Results: none.
// Side effects: remembers the window holding the grab and takes the grab (local); focuses the
//   focus target. A refused grab (another application holds one) is tried again every 50 ms for
//   a second; after that the window stays open and works without it.
void ModalWindow::State::take_grab()
{
    State& state = *this;
    Interp& interp = *state.interp;
    if (state.grabbed || !window_exists(interp, state.path) || interp.call({"winfo", "viewable", state.path}) != "1") {
        return;
    }
    // A holder of another application is not a window of this interpreter: nothing to hand back.
    std::string holder = interp.call({"grab", "current", state.path});
    if (!window_exists(interp, holder)) {
        holder.clear();
    }
    const bool holder_global = !holder.empty() && interp.call({"grab", "status", holder}) == "global";
    try {
        interp.call({"grab", "set", state.path});
    } catch (const TclError&) {
        if (++state.grab_tries < GRAB_TRIES) {
            std::weak_ptr<State> weak = weak_from_this();
            interp.after(GRAB_RETRY, [weak] {
                if (const auto alive = weak.lock()) {
                    alive->take_grab();
                }
            });
        } else {
            state.focus_child();
        }
        return;
    }
    state.grabbed = true;
    if (holder != state.path) {
        state.previous_grab = holder;
        state.previous_grab_global = holder_global;
    }
    state.focus_child();
}

// ModalWindow::State::focus_child --
// Results: none.
// Side effects: gives the focus target (or the window) the focus when it still exists.
void ModalWindow::State::focus_child()
{
    const std::string& target = focus_target.empty() ? path : focus_target;
    if (window_exists(*interp, target)) {
        interp->call({"focus", target});
    }
}

// ModalWindow::State::hand_back --
//   Called when the window is destroyed, whether by close(), by the close button's default
//   action, or with its parent or the whole application.
// Results: none.
// Side effects: gives the focus back to the window that had it before show() and the grab back
//   to the window that held it, when they are still there (and, for the grab, mapped). Tk
//   failures here are ignored: the windows may be going too.
void ModalWindow::State::hand_back() noexcept
{
    State& state = *this;
    Interp& interp = *state.interp;
    try {
        if (state.shown && window_exists(interp, state.previous_focus)) {
            interp.call({"focus", state.previous_focus});
        }
        if (state.grabbed && window_exists(interp, state.previous_grab) &&
            interp.call({"winfo", "ismapped", state.previous_grab}) == "1") {
            if (state.previous_grab_global) {
                interp.call({"grab", "set", "-global", state.previous_grab});
            } else {
                interp.call({"grab", "set", state.previous_grab});
            }
        }
    } catch (...) {
        // The application is being torn down, or the old holder cannot take the grab again.
    }
    state.grabbed = false;
}

ModalWindow::ModalWindow(Interp& interp, std::string path, std::string_view parent, std::string_view title)
    : state_(std::make_shared<State>())
{
    state_->interp = &interp;
    state_->path = std::move(path);
    const std::string owner = parent_path(parent);
    if (!interp.exists(owner)) {
        throw TclError("bad window path name \"" + owner + "\"");
    }
    interp.call({"toplevel", state_->path});
    try {
        interp.call({"wm", "withdraw", state_->path});
        set_window_title(interp, state_->path, title);
        state_->owner = interp.call({"winfo", "toplevel", owner});
        interp.on_destroy(state_->path, [state = state_] { state->hand_back(); });
        interp.on_event(state_->path, "<Map>", [state = state_](const CommandArgs& args) {
            if (args.str(0) == state->path) {
                state->take_grab();
            }
        }, {"%W"});
        const std::string close_button = interp.command(state_->path, [state = state_] {
            if (state->close_request) {
                state->close_request();
            } else {
                state->interp->call({"destroy", state->path});
            }
        });
        interp.call({"wm", "protocol", state_->path, "WM_DELETE_WINDOW", close_button});
    } catch (...) {
        interp.call({"destroy", state_->path});
        throw;
    }
}

ModalWindow::~ModalWindow()
{
    close();
}

const std::string& ModalWindow::path() const noexcept
{
    return state_->path;
}

bool ModalWindow::is_open() const
{
    return window_exists(*state_->interp, state_->path);
}

void ModalWindow::show(std::string_view focus)
{
    Interp& interp = *state_->interp;
    if (!is_open()) {
        throw TclError("the window " + state_->path + " is closed");
    }
    if (!focus.empty() && !interp.exists(focus)) {
        throw TclError("bad window path name \"" + std::string(focus) + "\"");
    }
    state_->focus_target = std::string(focus);
    if (!state_->shown) {
        state_->previous_focus = interp.call({"focus"});
        state_->shown = true;
    }
    const std::string& owner = state_->owner;
    // A transient of a withdrawn window is never mapped: such a dialog stands alone, as Tk's do.
    if (interp.call({"winfo", "viewable", owner}) == "1") {
        interp.call({"wm", "transient", state_->path, owner});
    }
    interp.call({"::tk::PlaceWindow", state_->path, "widget", owner});
    state_->take_grab();
}

void ModalWindow::on_close_request(std::function<void()> fn)
{
    state_->close_request = std::move(fn);
}

void ModalWindow::wait()
{
    if (is_open()) {
        state_->interp->call({"tkwait", "window", state_->path});
    }
}

void ModalWindow::close() noexcept
{
    if (!is_open()) {
        return;
    }
    try {
        state_->interp->call({"destroy", state_->path});
    } catch (...) {
        // The application is being torn down with it.
    }
}

} // namespace tk
