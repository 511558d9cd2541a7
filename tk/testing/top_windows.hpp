#pragma once

#include "testing/scoped_env.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib's display record, kept out of this header so its macros (None, Bool, ...) stay out of tests.
struct _XDisplay;

namespace tk::testing {

// An X window id.
using WindowId = unsigned long;

// Where a window lies on the screen, in pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A connection of its own to an X display, through which a test finds and closes the top-level
// windows that another process shows there, as a window manager would.
class TopWindows {
public:
    // Opens the display named `display` (":5"); throws std::runtime_error when it cannot.
    explicit TopWindows(const std::string& display);
    // Closes the display.
    ~TopWindows();

    TopWindows(const TopWindows&) = delete;
    TopWindows& operator=(const TopWindows&) = delete;

    // Waits until a window with a title is mapped or `timeout` passes; returns it, or nothing.
    std::optional<WindowId> wait_for_window(std::chrono::milliseconds timeout);
    // Returns the window's title (WM_NAME as UTF-8 when it is so stored), "" when it has none.
    [[nodiscard]] std::string title(WindowId window);
    // Waits until the window's title is `expected` or `timeout` passes; returns the last title read.
    std::string wait_for_title(WindowId window, std::string_view expected, std::chrono::milliseconds timeout);
    // Returns where the window lies on the screen (its origin relative to the root window).
    [[nodiscard]] WindowGeometry geometry(WindowId window);
    // Returns the size of the display's first screen.
    [[nodiscard]] WindowGeometry screen();
    // Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW).
    void close(WindowId window);

private:
    // Returns a mapped window with a title below `parent` (itself included).
    std::optional<WindowId> find(WindowId parent);

    _XDisplay* display_;
};

// A private X server (Xvfb) with one screen of the given size, for tests whose windows no other
// test may see or whose screen size matters; ended when the object goes.
class PrivateDisplay {
public:
    // Starts the server; throws std::runtime_error when it does not start within `timeout`.
    PrivateDisplay(int width, int height, std::chrono::milliseconds timeout);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Returns the display's name (":5").
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

private:
    struct Server;
    std::unique_ptr<Server> server_;
    std::string name_;
};

// A private X server (as PrivateDisplay) that DISPLAY names for the object's life, so the
// interpreters and toolkits started meanwhile open their windows there; the earlier DISPLAY (or
// its absence) comes back afterwards. End every interpreter made on it before the object.
class DisplayedScreen {
public:
    // Starts the server and points DISPLAY at it; throws std::runtime_error as PrivateDisplay does.
    DisplayedScreen(int width, int height, std::chrono::milliseconds timeout)
        : display_{width, height, timeout}, display_env_{"DISPLAY", display_.name()}
    {
    }

    // Returns the display's name (":5").
    [[nodiscard]] const std::string& name() const noexcept { return display_.name(); }

private:
    PrivateDisplay display_;
    testing_kit::ScopedEnv display_env_;  // after the server: DISPLAY is put back before it ends
};

// What a window program did when a test opened it and closed its window.
struct WindowProgramRun {
    bool window_opened = false;  // a window of the process was mapped in time
    std::string title;           // that window's title
    int exit_code = -1;          // exit status after the window was closed (-1: did not end in time)
    std::string out;             // standard output
    std::string err;             // standard error
};

// Starts a private X server (Xvfb) and `argv` (a built program) on it, so no other test's window
// can be mistaken for the program's; waits up to `timeout` for its first window, reads its title,
// closes it as a window manager would and waits for the process to end; kills it when it outlives
// `timeout`. Throws std::system_error or std::runtime_error when either cannot be started.
WindowProgramRun run_window_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

} // namespace tk::testing
