#pragma once

#include "webview/bridge_protocol.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace webview {

// The folder beside the program from which the web processes load the suite's page extension
// (the one that lets the host ask for a garbage collection).
inline constexpr const char* WEB_EXTENSIONS_FOLDER = "webview-extensions";

// A window's number in its App; never reused, 0 names no window.
using WindowId = std::uint64_t;

// The display cannot be opened (no DISPLAY, or an X server that does not answer).
class NoDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of one script evaluation.
struct EvalResult {
    std::optional<std::string> error;  // set: the script threw, or its window was gone
    std::string json = "null";         // the script's value as JSON text (null when it has none)
};

// Called on the GTK thread with the outcome of an evaluation.
using EvalDone = std::function<void(EvalResult)>;

// What a window is made with.
struct WindowOptions {
    std::string title;
    std::string html;                 // the page, as text
    std::string base_uri;             // the page's address: its origin for fetches and modules
    int width = 800;
    int height = 600;
    int min_width = 0;                // 0: no minimum
    int min_height = 0;
    bool fullscreen = false;          // frameless at 0,0 with the monitor's size (holds without a window manager)
    bool takes_focus = true;          // false: never takes the keyboard focus (windows of tests on a shared display)
    std::optional<std::pair<int, int>> position; // where the window's top left goes; none: where the system puts it
    std::optional<HostBridge> bridge; // main window only: its page gets `window.host`
    // Called on the GTK thread when the user (or the window manager) asks to close the window;
    // it closes when this is empty or returns true.
    std::function<bool()> on_closing;
    // Called on the GTK thread once the window is gone.
    std::function<void()> on_closed;
};

// The boxes of a page's alert(), confirm() and prompt() (and its leave-page question), on the GTK
// thread, in place of WebKit's own, which are titled with the page's address; tests replace them.
class ConfirmBoxes {
public:
    virtual ~ConfirmBoxes() = default;
    // Shows `message` over window `parent` and calls `answer` once, on the GTK thread, with the
    // user's choice; must not wait for it.
    virtual void confirm(WindowId parent, const std::string& message, std::function<void(bool)> answer) = 0;
    // Shows `message` over window `parent` with one OK button and calls `closed` once, on the GTK
    // thread, when the user has closed it; must not wait for it. By default it is closed at once.
    virtual void alert(WindowId parent, const std::string& message, std::function<void()> closed);
    // Asks over window `parent` for a text, starting from `initial`, and calls `answer` once, on the
    // GTK thread, with the text, or nothing when cancelled; must not wait. By default: cancelled.
    virtual void prompt(WindowId parent, const std::string& message, const std::string& initial,
                        std::function<void(std::optional<std::string>)> answer);
};

// The suite's web-view windows on WebKitGTK: one GTK thread (the one that makes the App) runs the
// loop; windows have ids and a registry; every view is ephemeral (no disk cache, no web storage),
// never uses hardware acceleration, has no developer tools, refuses navigation away, new windows
// and dropped files, and closes on `window.close()`. Scripts and closures posted from any thread
// run on the GTK thread in the order posted, in one queue with the bridge's replies, and do nothing
// once their window is gone. One App per process at a time.
class App {
public:
    struct Core;

    // Starts GTK (LC_NUMERIC stays "C") and makes the ephemeral web context, whose web processes
    // load the page extension from WEB_EXTENSIONS_FOLDER beside the program. Throws
    // NoDisplayError when there is no display. The calling thread becomes the GTK thread.
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // Destroys the windows still open. GTK thread only.
    ~App();

    // Opens a window and starts loading its page; returns its id. GTK thread only. Throws
    // std::runtime_error when the window cannot be made.
    WindowId open(WindowOptions options);

    // Runs the loop until the last window has gone (returns at once when none is open). GTK
    // thread only.
    void run();

    // Queues `script` for window `window`; `done` (may be empty) gets its outcome on the GTK
    // thread: its value, or an error text when it threw or the window is gone. Any thread.
    void evaluate(WindowId window, std::string script, EvalDone done = {}) const;

    // Queues a call of page function `function` (the script's own name, not escaped) with `args`
    // in the same queue as evaluate(), so calls and scripts run in the order they were queued.
    // The values travel as call arguments, each as its JSON text the page parses, never as
    // script text: the script is the same for every call of the function, so the page neither
    // compiles nor keeps a script per call however large the values. `done` as for evaluate().
    // Any thread.
    void call(WindowId window, std::string_view function, const std::vector<nlohmann::ordered_json>& args,
              EvalDone done = {}) const;

    // Queues `work` to run on the GTK thread with the window's GTK window and view; it is
    // dropped (calling `dropped` when given) once the window is gone. Any thread.
    void post(WindowId window, std::function<void(GtkWindow*, WebKitWebView*)> work,
              std::function<void()> dropped = {}) const;

    // Queues the window's destruction (its closed event follows; no closing event). Any thread.
    void destroy(WindowId window) const;

    // Queues a request to the script engine of every open page to collect its garbage at once
    // (through the page extension of WEB_EXTENSIONS_FOLDER; nothing happens without it): what a
    // page dropped, such as the leftovers of its fetches, is otherwise held until the engine
    // decides to collect on its own, which an idle page may never do. `done` (may be empty) gets,
    // on the GTK thread, how many pages have collected, once every page has answered or failed.
    // Returns without waiting. Any thread.
    void collect_garbage(std::function<void(std::size_t collected)> done = {}) const;

    // Returns the ids of the open windows, oldest first. Any thread.
    [[nodiscard]] std::vector<WindowId> windows() const;

    // Returns whether the calling thread is the GTK thread.
    [[nodiscard]] bool on_gtk_thread() const noexcept;

    // Replaces the script boxes of the pages (default: GTK boxes titled with the program's name).
    // GTK thread only.
    void set_confirm_boxes(std::shared_ptr<ConfirmBoxes> boxes);

    // Sets the program's name, the title of the default script boxes ("" until set: the box
    // takes the title of the window it stands over). GTK thread only.
    void set_program_name(std::string name);
    // Returns the name set_program_name gave. GTK thread only.
    [[nodiscard]] const std::string& program_name() const noexcept;

    // Returns the window's GTK window and view, or nulls when it is gone. GTK thread only.
    [[nodiscard]] GtkWindow* gtk_window(WindowId window) const noexcept;
    [[nodiscard]] WebKitWebView* web_view(WindowId window) const noexcept;

    // Returns how many host calls are running on their threads. Any thread.
    [[nodiscard]] int calls_running() const noexcept;

    // Returns the shared core that posted work and call threads keep alive.
    [[nodiscard]] const std::shared_ptr<Core>& core() const noexcept { return core_; }

private:
    std::shared_ptr<Core> core_;
};

} // namespace webview
