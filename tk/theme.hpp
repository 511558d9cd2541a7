#pragma once

#include <string>

#include "tk/interp.hpp"

namespace tk {

// The colours a light theme is built from, as Tk colour texts ("#rrggbb"); the caller fills them
// from its own palette.
struct Palette {
    std::string bg;            // window background
    std::string surface;       // panels and cards
    std::string accent;        // headings, primary buttons
    std::string accent_hover;  // accent buttons under the pointer
    std::string text;          // main text
    std::string text_dim;      // secondary text
    std::string success;       // positive marks
    std::string error;         // failure marks
    std::string warn;          // waiting marks
    std::string skip;          // skipped items
    std::string border;        // borders
    std::string input_bg;      // entry fields
    std::string log_bg;        // logs and lists
};

// Name of the light ttk theme.
inline constexpr const char* LIGHT_THEME = "light";
// Name of the accent-coloured button style.
inline constexpr const char* ACCENT_BUTTON = "Accent.TButton";

// Creates the ttk theme "light" from `palette` on top of "clam" (once per interpreter), makes it the
// current theme, styles the themed widgets (frames, labels, buttons, "Accent.TButton", check and
// radio buttons (which sit on surface-coloured cards), entries, combo and spin boxes, progress bars, scroll bars, notebooks, tree views,
// scales, separators, label frames) and maps Tk's standard named fonts to the installed families.
// Throws TclError when Tk refuses a setting.
void apply_light_theme(Interp& interp, const Palette& palette);

} // namespace tk
