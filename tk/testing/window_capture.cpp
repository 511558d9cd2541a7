/*
 * Reads back the pixels the X server shows where a Tk window lies, so a test can check what was
 * really drawn. The main-window entry point sizes and places ".", runs the event loop for a while
 * and hands over to capture_window, which works out the on-screen rectangle, copies it from the
 * root window and turns each pixel into three bytes. The colour queries all read those bytes back
 * through Capture::at.
 */
#include "tk/testing/window_capture.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tk::testing {

namespace {

int to_int(const std::string& text)
{
    return std::stoi(text);
}

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16. An empty mask gives 0,
// since shifting it would never reach a set bit.
int shift_of(unsigned long mask) noexcept
{
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales one colour field to 0..255 whatever its width. With mask 0xF800 the shift is 11 and max
// is 31, so a field value of 31 becomes 255 and 16 becomes 131. An empty mask returns early
// because max would be 0 and the division would fail.
std::uint8_t channel(unsigned long pixel, unsigned long mask) noexcept
{
    if (mask == 0) {
        return 0;
    }
    const unsigned long value = (pixel & mask) >> shift_of(mask);
    const unsigned long max = mask >> shift_of(mask);
    return static_cast<std::uint8_t>(value * 255 / max);
}

struct ImageDeleter {
    void operator()(XImage* image) const noexcept { XDestroyImage(image); }
};

} // namespace

std::uint32_t Capture::at(int x, int y) const
{
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb.at(i)} << 16) | (std::uint32_t{rgb.at(i + 1)} << 8) | std::uint32_t{rgb.at(i + 2)};
}

std::size_t Capture::colour_count() const
{
    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            colours.insert(at(x, y));
        }
    }
    return colours.size();
}

std::size_t Capture::count(std::uint32_t colour) const
{
    std::size_t total = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            total += at(x, y) == colour ? 1 : 0;
        }
    }
    return total;
}

Capture capture_window(Interp& interp, std::string_view path)
{
    // Runs pending layout and redraw work first, so that the mapped state and geometry read below
    // are current.
    interp.update();
    if (interp.call({"winfo", "ismapped", path}) != "1") {
        throw TclError("window " + std::string(path) + " is not mapped");
    }
    // On failure Tk leaves its message in the interpreter's result, which the exception below
    // carries.
    Tk_Window window = Tk_NameToWindow(interp.raw(), Tcl_GetString(Obj(path).get()), Tk_MainWindow(interp.raw()));
    if (window == nullptr) {
        throw TclError(Obj::result(interp.raw()).str());
    }
    Display* display = Tk_Display(window);
    // Drawing requests may still wait in Xlib's buffer; this sends them and waits until the server
    // has handled them. False keeps the queued events.
    XSync(display, False);
    const int screen_w = to_int(interp.call({"winfo", "screenwidth", path}));
    const int screen_h = to_int(interp.call({"winfo", "screenheight", path}));
    const int x0 = std::max(0, to_int(interp.call({"winfo", "rootx", path})));
    const int y0 = std::max(0, to_int(interp.call({"winfo", "rooty", path})));
    // XGetImage fails when the rectangle leaves the root window. A window 400 wide at x 1200 on a
    // 1366 screen is cut to 166 columns.
    const int w = std::min(to_int(interp.call({"winfo", "width", path})), screen_w - x0);
    const int h = std::min(to_int(interp.call({"winfo", "height", path})), screen_h - y0);
    Capture capture;
    // A window wholly past the right or bottom edge gives an empty 0 x 0 capture, not an error.
    if (w <= 0 || h <= 0) {
        return capture;
    }
    std::unique_ptr<XImage, ImageDeleter> image(XGetImage(display, RootWindow(display, Tk_ScreenNumber(window)), x0,
                                                          y0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                                          AllPlanes, ZPixmap));
    if (!image) {
        throw TclError("XGetImage failed for " + std::string(path));
    }
    capture.width = w;
    capture.height = h;
    capture.rgb.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // XGetPixel hides the image's byte order and depth, so only the colour masks matter
            // here.
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            capture.rgb.push_back(channel(pixel, image->red_mask));
            capture.rgb.push_back(channel(pixel, image->green_mask));
            capture.rgb.push_back(channel(pixel, image->blue_mask));
        }
    }
    return capture;
}

Capture capture_main_window_at(Interp& interp, int w, int h, int x, int y, std::chrono::milliseconds settle)
{
    interp.call({"wm", "geometry", ".",
                 std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y)});
    bool settled = false;
    interp.after(settle, [&settled] { settled = true; });
    // The timer's closure refers to the local flag, so the loop must not end before it has fired.
    // Tcl_DoOneEvent sleeps until an event is due, and the timer is sure to wake it.
    while (!settled) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    }
    interp.call({"raise", "."});
    return capture_window(interp, ".");
}

} // namespace tk::testing
