#include "tk/testing/top_windows.hpp"

#include "platform/child_process.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tk::testing {

namespace {

// The displays of the live TopWindows, whose errors are ignored: a window of the program under
// test may go between the listing of the tree and a look at it, and Xlib's own handler would end
// the test process. Errors on other displays go to the handler that was there before.
std::mutex watched_lock;
std::vector<Display*> watched;         // guarded by watched_lock
XErrorHandler earlier_handler = nullptr; // guarded by watched_lock

int ignore_watched_errors(Display* display, XErrorEvent* error)
{
    XErrorHandler earlier = nullptr;
    {
        const std::lock_guard held{watched_lock};
        if (std::find(watched.begin(), watched.end(), display) != watched.end()) {
            return 0;
        }
        earlier = earlier_handler;
    }
    return earlier != nullptr ? earlier(display, error) : 0;
}

} // namespace

TopWindows::TopWindows(const std::string& display) : display_(XOpenDisplay(display.c_str()))
{
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display " + display);
    }
    const std::lock_guard held{watched_lock};
    if (watched.empty()) {
        earlier_handler = XSetErrorHandler(ignore_watched_errors);
    }
    watched.push_back(display_);
}

TopWindows::~TopWindows()
{
    XCloseDisplay(display_);
    const std::lock_guard held{watched_lock};
    watched.erase(std::remove(watched.begin(), watched.end(), display_), watched.end());
    if (watched.empty()) {
        XSetErrorHandler(earlier_handler);
        earlier_handler = nullptr;
    }
}

std::optional<WindowId> TopWindows::find(WindowId parent)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, parent, &attributes) != 0 && attributes.map_state == IsViewable &&
        !title(parent).empty()) {
        return parent;
    }
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display_, parent, &root, &up, &children, &n) == 0) {
        return std::nullopt;
    }
    std::optional<WindowId> found;
    for (unsigned int i = 0; i < n && !found; ++i) {
        found = find(children[i]);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

std::optional<WindowId> TopWindows::wait_for_window(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        XSync(display_, False);
        if (auto window = find(DefaultRootWindow(display_))) {
            return window;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string TopWindows::title(WindowId window)
{
    // _NET_WM_NAME first, as window managers read it: Tk stores WM_NAME in the system encoding
    // while calling it Latin-1, so a title beyond Latin-1 reads back wrong from there.
    const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, net_name, 0, 4096, False, utf8, &type, &format, &items, &left, &data) ==
            Success &&
        data != nullptr) {
        std::string text(reinterpret_cast<const char*>(data), items);
        XFree(data);
        if (type == utf8 && format == 8) {
            return text;
        }
    }
    XTextProperty property{};
    if (XGetWMName(display_, window, &property) == 0 || property.value == nullptr) {
        return {};
    }
    std::string text;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) == Success && count > 0) {
        text = list[0];
        XFreeStringList(list);
    }
    XFree(property.value);
    return text;
}

WindowGeometry TopWindows::geometry(WindowId window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return WindowGeometry{x, y, attributes.width, attributes.height};
}

WindowGeometry TopWindows::screen()
{
    return WindowGeometry{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                          DisplayHeight(display_, DefaultScreen(display_))};
}

void TopWindows::close(WindowId window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

std::string TopWindows::wait_for_title(WindowId window, std::string_view expected, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        XSync(display_, False);
        std::string text = title(window);
        if (text == expected || std::chrono::steady_clock::now() >= deadline) {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct PrivateDisplay::Server {
    platform::ChildProcess process;
};

PrivateDisplay::PrivateDisplay(int width, int height, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The server writes the number of the display it took to its standard output.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = std::make_unique<Server>(
        Server{platform::ChildProcess({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"})});
    std::string number;
    std::string server_err;
    if (!server_->process.read_until(number, server_err,
                                     [](const std::string& out) { return out.find('\n') != std::string::npos; },
                                     deadline)) {
        throw std::runtime_error("Xvfb did not start: " + server_err);
    }
    name_ = ":" + number.substr(0, number.find('\n'));
}

PrivateDisplay::~PrivateDisplay() = default;

WindowProgramRun run_window_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const PrivateDisplay server{1024, 768, timeout};
    const std::string& display = server.name();

    std::vector<std::string> with_display{"env", "DISPLAY=" + display};
    with_display.insert(with_display.end(), argv.begin(), argv.end());
    platform::ChildProcess child(with_display);
    WindowProgramRun run;
    {
        TopWindows windows(display);
        if (const auto window = windows.wait_for_window(timeout)) {
            run.window_opened = true;
            run.title = windows.title(*window);
            windows.close(*window);
        }
    }
    if (!child.read_all(run.out, run.err, deadline)) {
        child.kill();
        return run;
    }
    run.exit_code = child.wait_until(deadline).value_or(-1);
    return run;
}

} // namespace tk::testing
