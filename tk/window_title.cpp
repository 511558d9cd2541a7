#include "tk/window_title.hpp"

#include "tk/obj.hpp"

#include <tk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace tk {

namespace {

// The binding tag that the windows whose titles are kept exact carry; its <Map> binding writes
// the title again once Tk has written its own form at the first mapping.
constexpr std::string_view EXACT_TITLE_TAG = "SuiteExactTitle";

// Writes the current title of the top-level window `path` as UTF-8 into _NET_WM_NAME of the frame
// Tk wraps it in (the inner window's parent); does nothing while there is no frame yet (Tk makes
// it at the first mapping).
void write_net_wm_name(Interp& interp, const std::string& path)
{
    const Tk_Window main = Tk_MainWindow(interp.raw());
    if (main == nullptr) {
        return;
    }
    const Window inner = std::stoul(interp.call({"winfo", "id", path}), nullptr, 0);
    if (inner == 0) {
        return;
    }
    Display* const display = Tk_Display(main);
    Window root = 0;
    Window frame = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, inner, &root, &frame, &children, &count) == 0) {
        return;
    }
    if (children != nullptr) {
        XFree(children);
    }
    if (frame == 0 || frame == root) {
        return;  // no frame yet
    }
    const std::string title = interp.call_obj({"wm", "title", path}).str();  // UTF-8, from Tcl's form
    XChangeProperty(display, frame, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XFlush(display);
}

// Gives the window the exact-title binding tag, making the tag's <Map> binding once per interpreter.
void keep_title_exact(Interp& interp, const std::string& path)
{
    const Obj tag{EXACT_TITLE_TAG};
    if (interp.call({"bind", tag, "<Map>"}).empty()) {
        const std::string command = interp.command([&interp](const CommandArgs& args) {
            const std::string window = args.str(0);
            if (interp.exists(window) && interp.call({"winfo", "toplevel", window}) == window) {
                write_net_wm_name(interp, window);
            }
        });
        interp.bind(EXACT_TITLE_TAG, "<Map>", command, {"%W"});
    }
    const auto tags = interp.call_obj({"bindtags", path}).elements();
    for (const auto& existing : tags) {
        if (existing == EXACT_TITLE_TAG) {
            return;
        }
    }
    std::vector<std::string> with_tag{std::string{EXACT_TITLE_TAG}};
    with_tag.insert(with_tag.end(), tags.begin(), tags.end());
    interp.call({"bindtags", path, Obj::list_of(with_tag)});
}

} // namespace

void set_window_title(Interp& interp, std::string_view path, std::string_view title)
{
    const std::string window{path};
    interp.call({"wm", "title", window, title});
    keep_title_exact(interp, window);
    write_net_wm_name(interp, window);
}

} // namespace tk
