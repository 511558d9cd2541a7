#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.hpp"
#include "tk/modal_window.hpp"
#include "tk/obj.hpp"

namespace ortelo::windows {

// An information window (About, Explain) as open_info_window builds it.
struct InfoWindow {
    tk::ModalWindow* window;  // the window; it lives until it is destroyed
    std::string body;         // the frame the caller fills, above the OK button
};

// Creates the modal toplevel window of an information text over `parent`, titled `title`,
// `width` x `height` pixels, resizable or not, on the surface colour, with a body frame (margins
// 24 x 20) and an OK button packed first at its bottom right (`ok_space_above` pixels over it) so
// it stays on screen; OK and the close button destroy the window. The window keeps its object
// alive until it is destroyed, so the caller fills the body, calls show() and returns at once.
// Throws tk::TclError when Tk refuses the window.
InfoWindow open_info_window(tk::Interp& interp, std::string_view stem, std::string_view parent, std::string_view title,
                            int width, int height, bool resizable, int ok_space_above);

// The look of a flat button of the secondary windows: its colours at rest and while pressed.
struct ButtonLook {
    std::string_view background;          // colour at rest
    std::string_view foreground;          // text colour at rest
    std::string_view pressed_background;  // colour while pressed
    std::string_view pressed_foreground;  // text colour while pressed
};

// The accent-coloured button (OK, Save, Edit): white text, the hover accent while pressed.
[[nodiscard]] ButtonLook primary_look() noexcept;
// The quiet button (Close, Cancel): dim text on the border colour, white on grey while pressed.
[[nodiscard]] ButtonLook secondary_look() noexcept;

// Creates the flat button `path` showing `text` in `font` with `look`, inner margins `padx` x
// `pady` and the hand cursor; pressing it runs `action`, whose command dies with the button.
// Returns `path`. Throws tk::TclError when Tk refuses the widget.
std::string flat_button(tk::Interp& interp, const std::string& path, std::string_view text, const tk::Obj& font,
                        const ButtonLook& look, int padx, int pady, std::function<void()> action);

// Packs, into `parent` (background `background`), the heading label `parent`.`name` with `text`
// in bold accent colour, anchored left, and a 2-pixel accent rule under it with `above` and
// `below` pixels of space. Throws tk::TclError when Tk refuses a widget.
void accent_heading(tk::Interp& interp, const std::string& parent, const std::string& name, std::string_view text,
                    std::string_view background, int above, int below);

} // namespace ortelo::windows
