/*
 * Hands the palette constants to the Tk layer, which builds the light theme from them for one
 * interpreter.
 */
#include "ortelo/ui/ortelo_theme.hpp"

#include <string>

#include "ortelo/core/palette.hpp"
#include "tk/theme.hpp"

namespace ortelo::ui {

void apply_ortelo_theme(tk::Interp& interp)
{
    // The colours go in by position, so their order must match the field order of `tk::Palette`;
    // two swapped entries would still compile.
    tk::apply_light_theme(interp, tk::Palette{std::string(C_BG), std::string(C_SURFACE), std::string(C_ACCENT),
                                              std::string(C_ACCENT_HOVER), std::string(C_TEXT),
                                              std::string(C_TEXT_DIM), std::string(C_SUCCESS), std::string(C_ERROR),
                                              std::string(C_WARN), std::string(C_SKIP), std::string(C_BORDER),
                                              std::string(C_INPUT_BG), std::string(C_LOG_BG)});
}

} // namespace ortelo::ui
