#include "tk/testing/screen_fit.hpp"

#include <functional>
#include <set>

#include <tk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tk::testing {

namespace {

// The window classes that are buttons.
const std::set<std::string, std::less<>> BUTTON_CLASSES{"Button",  "TButton",      "Checkbutton", "TCheckbutton",
                                                        "Radiobutton", "TRadiobutton", "Menubutton", "TMenubutton"};

// Calls `visit` for every shown button below and including `path`.
void each_shown_button(Interp& interp, const std::string& path, const std::function<void(const std::string&)>& visit)
{
    if (BUTTON_CLASSES.contains(interp.call({"winfo", "class", path})) && !interp.call({"winfo", "manager", path}).empty()) {
        const std::string parent = interp.call({"winfo", "parent", path});
        if (parent.empty() || interp.call({"winfo", "viewable", parent}) == "1") {
            visit(path);
        }
    }
    for (const auto& child : interp.call_obj({"winfo", "children", path}).elements()) {
        each_shown_button(interp, child, visit);
    }
}

} // namespace

std::vector<std::string> buttons_off_screen(Interp& interp, std::string_view path)
{
    interp.call({"update"});
    const std::string top{path};
    const int screen_w = std::stoi(interp.call({"winfo", "screenwidth", top}));
    const int screen_h = std::stoi(interp.call({"winfo", "screenheight", top}));
    std::vector<std::string> off;
    each_shown_button(interp, top, [&](const std::string& button) {
        const int x = std::stoi(interp.call({"winfo", "rootx", button}));
        const int y = std::stoi(interp.call({"winfo", "rooty", button}));
        const int w = std::stoi(interp.call({"winfo", "width", button}));
        const int h = std::stoi(interp.call({"winfo", "height", button}));
        const bool mapped = interp.call({"winfo", "ismapped", button}) == "1";
        if (!mapped || w <= 1 || h <= 1 || x < 0 || y < 0 || x + w > screen_w || y + h > screen_h) {
            off.push_back(button + " (" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "\u00d7" +
                          std::to_string(h) + (mapped ? ")" : ", unmapped)"));
        }
    });
    return off;
}

int shown_buttons(Interp& interp, std::string_view path)
{
    interp.call({"update"});
    int count = 0;
    each_shown_button(interp, std::string{path}, [&count](const std::string&) { ++count; });
    return count;
}

std::string net_wm_name(Interp& interp, std::string_view path)
{
    interp.call({"update"});
    const std::string top{path};
    Display* const display = Tk_Display(Tk_MainWindow(interp.raw()));
    const Window inner = std::stoul(interp.call({"winfo", "id", top}), nullptr, 0);
    Window root = 0;
    Window frame = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, inner, &root, &frame, &children, &count) == 0) {
        return {};
    }
    if (children != nullptr) {
        XFree(children);
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, frame, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096, False,
                           AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
        data != nullptr) {
        text.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    return text;
}

} // namespace tk::testing
