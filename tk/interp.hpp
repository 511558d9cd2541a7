#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tcl.h>
#include <tk.h>

#include "tk/command_args.hpp"
#include "tk/error_sink.hpp"
#include "tk/liveness.hpp"
#include "tk/obj.hpp"
#include "tk/poster.hpp"
#include "tk/tcl_error.hpp"

namespace tk {

// One Tcl interpreter with Tk and ttk, owned by the thread that made it (the Tk thread). Every call
// is an argument vector of values, never script text, so data is shown as it is. Everything but
// poster() runs on the Tk thread.
class Interp {
public:
    // A C++ command body; gets the words it was called with.
    using Callback = std::function<void(const CommandArgs& args)>;
    // Identifies a pending timer.
    using TimerId = std::uint64_t;
    // Identifies a destroy handler that has not run yet.
    using DestroyHandlerId = std::uint64_t;

    // Starts Tcl, Tk and ttk on this thread; throws TclError when Tk cannot start (no DISPLAY,
    // display refused) or the Tcl library is missing.
    Interp();
    // Destroys every window (running their destroy handlers), drops pending posts and timers,
    // and deletes the interpreter.
    ~Interp();

    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    // Returns the raw interpreter, for the C API calls this class does not wrap.
    [[nodiscard]] Tcl_Interp* raw() const noexcept { return interp_; }

    // Runs one command given as words; returns its result; throws TclError on a Tcl error.
    Obj call_obj(std::initializer_list<Obj> words);
    // Runs one command given as words; returns its result; throws TclError on a Tcl error.
    Obj call_obj(const std::vector<Obj>& words);
    // Runs one command given as words; returns its result as text; throws TclError on a Tcl error.
    std::string call(std::initializer_list<Obj> words);
    // Runs one command given as words; returns its result as text; throws TclError on a Tcl error.
    std::string call(const std::vector<Obj>& words);

    // Registers `fn` as a new Tcl command that lives as long as the interpreter; returns its name
    // (safe to use as a -command value or a bind script). Exceptions are caught and reported.
    std::string command(Callback fn);
    // As above, for a body that takes no words.
    std::string command(std::function<void()> fn);
    // Registers `fn` as a command deleted (with its closure) when the window `owner` is destroyed;
    // throws TclError when there is no such window.
    std::string command(std::string_view owner, Callback fn);
    // As above, for a body that takes no words.
    std::string command(std::string_view owner, std::function<void()> fn);
    // Deletes a command made by command(); unknown names are ignored.
    void delete_command(const std::string& name) noexcept;

    // Binds `sequence` on `tag` (a window path, class or "all") to the command `command_name`,
    // followed by the given event fields ("%W", "%x", "%K", ...); added to the existing binding
    // unless `add` is false. Throws std::invalid_argument for a field that is not one % code.
    void bind(std::string_view tag, std::string_view sequence, std::string_view command_name,
              std::initializer_list<std::string_view> fields = {}, bool add = true);

    // Binds `sequence` on the window `window` to `fn`, which gets the given event fields as words;
    // the command lives as long as the window. Returns the command name. Throws TclError when the
    // window does not exist, std::invalid_argument for a bad field.
    std::string on_event(std::string_view window, std::string_view sequence, Callback fn,
                         std::initializer_list<std::string_view> fields = {}, bool add = true);

    // Runs `fn` once after `delay` on this thread; returns an id for cancel_after.
    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn);
    // As above; `fn` is skipped when `owner` has ended by then.
    TimerId after(std::chrono::milliseconds delay, const Liveness& owner, std::function<void()> fn);
    // Cancels a pending timer; ids that already ran or were cancelled are ignored.
    void cancel_after(TimerId id) noexcept;

    // Returns whether the window `path` exists (none does once the application is destroyed).
    [[nodiscard]] bool exists(std::string_view path);
    // Runs `fn` when the window `path` is destroyed; returns an id for drop_destroy_handler.
    // Throws TclError when there is no such window.
    DestroyHandlerId on_destroy(std::string_view path, std::function<void()> fn);
    // Forgets a destroy handler (and its closure) before its window goes; ids that ran or were
    // dropped are ignored.
    void drop_destroy_handler(DestroyHandlerId id) noexcept;
    // Returns a mark that ends when the window `path` is destroyed; throws TclError when there is
    // no such window.
    [[nodiscard]] Liveness liveness(std::string_view path);

    // Returns a handle through which any thread posts closures to this Tk thread.
    [[nodiscard]] Poster poster() const { return Poster(channel_); }

    // Runs the event loop until quit() is called or the main window "." is destroyed.
    void run();
    // Makes run() return after the event it is handling.
    void quit() noexcept { quit_ = true; }
    // Handles every pending event, idle work included ("update").
    void update();

    // Sets where callback exceptions and Tcl background errors are reported (standard error by default).
    void set_error_reporter(ErrorSink::Reporter reporter);
    // Returns the error sink callbacks report to.
    [[nodiscard]] const ErrorSink& errors() const noexcept { return *errors_; }

    // Returns a name not used before in this interpreter: `stem` followed by a number.
    [[nodiscard]] std::string unique_name(std::string_view stem);

private:
    // A pending timer: its closure and optional owner.
    struct Timer;
    // A destroy handler: its window, closure and id.
    struct DestroyRecord;
    // Registers `fn` to run when `target` is destroyed; returns its id.
    DestroyHandlerId add_destroy_handler(Tk_Window target, std::function<void()> fn);
    // Tk event handler of a window with destroy handlers (see interp.cpp).
    static void on_structure_event(ClientData data, XEvent* event) noexcept;
    // Tcl timer procedure: runs and forgets the timer's closure.
    static void fire_timer(ClientData data) noexcept;
    // Runs the words as one command; throws TclError on failure.
    Obj evaluate(int count, Tcl_Obj* const* words);
    // Returns the Tk window `path`; throws TclError when there is none.
    [[nodiscard]] Tk_Window window(std::string_view path);

    std::shared_ptr<ErrorSink> errors_;
    Tcl_Interp* interp_ = nullptr;
    std::shared_ptr<PostChannel> channel_;
    std::map<TimerId, std::unique_ptr<Timer>> timers_;
    TimerId next_timer_ = 1;
    std::map<DestroyHandlerId, DestroyRecord*> destroy_handlers_;  // owned by Tk until they run
    DestroyHandlerId next_destroy_handler_ = 1;
    std::uint64_t next_name_ = 1;
    bool quit_ = false;
};

} // namespace tk
