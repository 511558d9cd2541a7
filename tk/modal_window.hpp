#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace tk {

// A modal toplevel window (settings, prompts, pickers): the one place where the suite's own modal
// windows take and give back the grab, so every one behaves like Tk's own dialogs.
//
// The grab follows the window's life:
//   shown, not yet viewable  - no grab yet: X refuses a grab on an unmapped window;
//   viewable (mapped)        - takes the grab, remembering the window that held it and its kind
//                              (local or global); the chosen child gets the focus. When another
//                              application holds a grab, it tries again for a second, then
//                              works without one;
//   closed or destroyed      - focus goes back to where it was before show(), and the grab to
//                              the window that held it if that is still mapped, so a dialog
//                              opened from another dialog leaves the grab with the first.
// Tk's own dialogs (message boxes, file dialogs) opened from such a window hand the grab back to
// it the same way.
//
// The object owns the window: it is destroyed with the object if still open. Runs on the Tk
// thread; must not outlive its Interp. Not copyable or movable (callbacks hold its state).
class ModalWindow {
public:
    // Creates the toplevel `path`, withdrawn until show(), titled `title`, belonging to the window
    // `parent` ("" for "."). Throws TclError when `path` is taken or `parent` does not exist.
    ModalWindow(Interp& interp, std::string path, std::string_view parent, std::string_view title);
    // Closes the window when it is still open.
    ~ModalWindow();

    ModalWindow(const ModalWindow&) = delete;
    ModalWindow& operator=(const ModalWindow&) = delete;
    ModalWindow(ModalWindow&&) = delete;
    ModalWindow& operator=(ModalWindow&&) = delete;

    // Returns the window's path, the parent of its widgets.
    [[nodiscard]] const std::string& path() const noexcept;
    // Returns whether the window is still there (not closed, not destroyed with its parent).
    [[nodiscard]] bool is_open() const;

    // Shows the window centred over its parent (transient to it while the parent is viewable) and
    // takes the grab as soon as the window is viewable; then `focus` (a child path, "" for the
    // window itself) gets the focus. Returns before the window is mapped. Throws TclError when the
    // window is closed or `focus` does not exist.
    void show(std::string_view focus = "");

    // Sets what the window manager's close button does; by default it closes the window (set a
    // function that acts like Cancel when closing must do more).
    void on_close_request(std::function<void()> fn);

    // Handles events until the window is closed, then returns; returns at once when it is already
    // closed. Posted closures, timers and redraws run meanwhile, so worker threads that post are
    // never blocked; waits nest like Tk's ("tkwait window"): an inner wait returns first.
    // Throws TclError when the interpreter fails.
    void wait();

    // Closes the window now: its destroy hands the focus and the grab back (see above). Does
    // nothing when it is already closed.
    void close() noexcept;

private:
    // What the window's callbacks share with the object (they may outlive it).
    struct State;

    std::shared_ptr<State> state_;
};

} // namespace tk
