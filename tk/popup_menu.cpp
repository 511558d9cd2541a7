#include "tk/popup_menu.hpp"

#include <chrono>
#include <string_view>

namespace tk {
namespace {

// How often, and how far apart, a refused menu grab is tried again.
constexpr int GRAB_TRIES = 20;
constexpr std::chrono::milliseconds GRAB_RETRY{50};

// Returns whether `error` is X refusing a grab that another application holds.
bool grab_refused(const TclError& error)
{
    return std::string_view(error.what()).starts_with("grab failed");
}

// Posts `menu` once; returns whether it holds its grab. Throws TclError for other failures.
bool post(Interp& interp, const std::string& menu, int x_root, int y_root)
{
    try {
        interp.call({"tk_popup", menu, x_root, y_root});
        return true;
    } catch (const TclError& error) {
        if (!grab_refused(error)) {
            throw;
        }
        return false;
    }
}

// Tries the grab again while the menu stays posted (tk_popup's own steps, with the grab).
// Results: none.
// Side effects: posts `menu` anew at the same point when its grab can now be taken; schedules
//   itself again while tries are left.
void retry_grab(Interp& interp, const std::string& menu, int x_root, int y_root, int tries_left)
{
    if (!interp.exists(menu) || interp.call({"winfo", "ismapped", menu}) != "1") {
        return;  // chosen from or dismissed meanwhile
    }
    if (post(interp, menu, x_root, y_root) || tries_left <= 1) {
        return;
    }
    interp.after(GRAB_RETRY, interp.liveness(menu), [&interp, menu, x_root, y_root, tries_left] {
        retry_grab(interp, menu, x_root, y_root, tries_left - 1);
    });
}

} // namespace

void popup_menu(Interp& interp, const std::string& menu, int x_root, int y_root)
{
    if (post(interp, menu, x_root, y_root)) {
        return;
    }
    // The menu is posted but has no grab: keys still reach it (Escape unposts it).
    interp.call({"tk_menuSetFocus", menu});
    interp.after(GRAB_RETRY, interp.liveness(menu), [&interp, menu, x_root, y_root] {
        retry_grab(interp, menu, x_root, y_root, GRAB_TRIES - 1);
    });
}

} // namespace tk
