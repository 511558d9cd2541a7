#include "tk/testing/foreign_grab.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tk::testing {

ForeignGrab::ForeignGrab()
{
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the display for a second client");
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 8, 8, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display_, window_);
    XSync(display_, False);
    // A grab on a window the server has not mapped yet is refused (GrabNotViewable): try a while.
    int pointer = GrabNotViewable;
    for (int tries = 0; tries < 200 && pointer != GrabSuccess; ++tries) {
        pointer = XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                               GrabModeAsync, None, None, CurrentTime);
        if (pointer != GrabSuccess) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const int keyboard = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display_, False);
    if (pointer != GrabSuccess || keyboard != GrabSuccess) {
        XCloseDisplay(display_);
        throw std::runtime_error("the second client could not grab the display");
    }
}

ForeignGrab::~ForeignGrab()
{
    release();
    XCloseDisplay(display_);
}

void ForeignGrab::release() noexcept
{
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
}

} // namespace tk::testing
