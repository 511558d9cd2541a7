#include "tk/window_size.hpp"

#include "tk/obj.hpp"

#include <tk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tk {

namespace {

// Returns the work area the window manager publishes for the first desktop, or nothing.
std::optional<ScreenArea> published_work_area(Interp& interp, std::string_view path)
{
    const Tk_Window main = Tk_MainWindow(interp.raw());
    if (main == nullptr) {
        return std::nullopt;
    }
    const Tk_Window window = Tk_NameToWindow(interp.raw(), std::string{path}.c_str(), main);
    if (window == nullptr) {
        return std::nullopt;
    }
    Display* const display = Tk_Display(window);
    const Window root = RootWindow(display, Tk_ScreenNumber(window));
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::optional<ScreenArea> area;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &items, &left, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && items >= 4) {
            const auto* values = reinterpret_cast<const long*>(data);  // format 32 comes as long
            if (values[2] > 0 && values[3] > 0) {
                area = ScreenArea{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                                  static_cast<int>(values[3])};
            }
        }
        XFree(data);
    }
    return area;
}

} // namespace

ScreenArea work_area(Interp& interp, std::string_view path)
{
    if (const auto area = published_work_area(interp, path)) {
        return *area;
    }
    const std::string window{path};
    return ScreenArea{0, 0, std::stoi(interp.call({"winfo", "screenwidth", window})),
                      std::stoi(interp.call({"winfo", "screenheight", window}))};
}

ScreenArea fit_size(int width, int height, const ScreenArea& area) noexcept
{
    return ScreenArea{area.x, area.y, std::max(1, std::min(width, area.width)), std::max(1, std::min(height, area.height))};
}

void set_window_size(Interp& interp, std::string_view path, int width, int height)
{
    const std::string window{path};
    const ScreenArea area = work_area(interp, window);
    const ScreenArea size = fit_size(width, height, area);
    std::string geometry = std::to_string(size.width) + "x" + std::to_string(size.height);
    // A window already placed keeps its place when it fits; else it moves just inside the area.
    if (interp.call({"winfo", "ismapped", window}) == "1") {
        const int x = std::stoi(interp.call({"winfo", "rootx", window}));
        const int y = std::stoi(interp.call({"winfo", "rooty", window}));
        const int kept_x = std::clamp(x, area.x, area.x + area.width - size.width);
        const int kept_y = std::clamp(y, area.y, area.y + area.height - size.height);
        if (kept_x != x || kept_y != y) {
            geometry += "+" + std::to_string(kept_x) + "+" + std::to_string(kept_y);
        }
    }
    interp.call({"wm", "geometry", window, geometry});
}

void set_window_size_for_content(Interp& interp, std::string_view path, int width, int height)
{
    const std::string window{path};
    interp.call({"update", "idletasks"});
    const int needed = std::stoi(interp.call({"winfo", "reqheight", window}));
    set_window_size(interp, window, width, std::max(height, needed));
}

void set_least_window_size(Interp& interp, std::string_view path, int width, int height)
{
    const std::string window{path};
    const ScreenArea size = fit_size(width, height, work_area(interp, window));
    interp.call({"wm", "minsize", window, size.width, size.height});
}

} // namespace tk
