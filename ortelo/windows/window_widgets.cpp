#include "ortelo/windows/window_widgets.hpp"

#include "ortelo/core/palette.hpp"
#include "tk/fonts.hpp"
#include "tk/window_size.hpp"

namespace ortelo::windows {

using tk::Obj;

InfoWindow open_info_window(tk::Interp& interp, std::string_view stem, std::string_view parent, std::string_view title,
                            int width, int height, bool resizable, int ok_space_above)
{
    const std::string path = interp.unique_name(stem);
    auto window = std::make_shared<tk::ModalWindow>(interp, path, parent, title);
    // The window holds its object: both go when the window is destroyed.
    interp.on_destroy(path, [keep = window]() mutable { keep.reset(); });
    tk::set_window_size(interp, path, width, height);
    interp.call({"wm", "resizable", path, resizable ? 1 : 0, resizable ? 1 : 0});
    interp.call({path, "configure", "-background", Obj(C_SURFACE)});

    const std::string body = path + ".body";
    interp.call({"frame", body, "-background", Obj(C_SURFACE), "-padx", 24, "-pady", 20});
    interp.call({"pack", body, "-fill", "both", "-expand", 1});
    tk::ModalWindow* owner = window.get();
    flat_button(interp, body + ".ok", "OK", tk::font("Segoe UI", 10), primary_look(), 20, 5,
                [owner] { owner->close(); });
    interp.call({"pack", body + ".ok", "-side", "bottom", "-anchor", "e", "-pady", Obj::list({ok_space_above, 0})});
    return {window.get(), body};
}

ButtonLook primary_look() noexcept
{
    return {C_ACCENT, "#ffffff", C_ACCENT_HOVER, "#ffffff"};
}

ButtonLook secondary_look() noexcept
{
    return {C_BORDER, C_TEXT_DIM, C_SKIP, "#ffffff"};
}

std::string flat_button(tk::Interp& interp, const std::string& path, std::string_view text, const Obj& font,
                        const ButtonLook& look, int padx, int pady, std::function<void()> action)
{
    interp.call({"button", path, "-text", Obj(text), "-font", font, "-background", Obj(look.background),
                 "-foreground", Obj(look.foreground), "-activebackground", Obj(look.pressed_background),
                 "-activeforeground", Obj(look.pressed_foreground), "-relief", "flat", "-borderwidth", 0,
                 "-highlightthickness", 0, "-cursor", "hand2", "-padx", padx, "-pady", pady});
    interp.call({path, "configure", "-command", interp.command(path, std::move(action))});
    return path;
}

void accent_heading(tk::Interp& interp, const std::string& parent, const std::string& name, std::string_view text,
                    std::string_view background, int above, int below)
{
    const std::string label = parent + "." + name;
    interp.call({"label", label, "-text", Obj(text), "-font", tk::font("Segoe UI", 10, tk::Weight::bold),
                 "-foreground", Obj(C_ACCENT), "-background", Obj(background), "-anchor", "w"});
    interp.call({"pack", label, "-anchor", "w"});
    const std::string rule = label + "_rule";
    interp.call({"frame", rule, "-height", 2, "-background", Obj(C_ACCENT)});
    interp.call({"pack", rule, "-fill", "x", "-pady", Obj::list({above, below})});
}

} // namespace ortelo::windows
