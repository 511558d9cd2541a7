#pragma once

#include <string_view>

#include "tk/obj.hpp"

namespace tk {

// The installed family that stands for the proportional fonts the windows name ("Segoe UI").
inline constexpr std::string_view UI_FAMILY = "DejaVu Sans";
// The installed family that stands for the fixed-width fonts the windows name ("Cascadia Code", "Consolas").
inline constexpr std::string_view MONO_FAMILY = "DejaVu Sans Mono";

// Weight of a font description.
enum class Weight { normal, bold };

// Returns the installed family used for `family`: the fixed-width Windows families map to
// MONO_FAMILY, "Segoe UI" and other Windows UI families to UI_FAMILY, anything else stays as given.
[[nodiscard]] std::string_view installed_family(std::string_view family) noexcept;

// Returns a Tk font description {family size ?bold?} for a -font option, with the family mapped by
// installed_family. Symbols the family lacks (●, ✓, ✗, ⏳, ❮, ❯, ⚠) are drawn from fontconfig's
// fallback fonts.
[[nodiscard]] Obj font(std::string_view family, int size, Weight weight = Weight::normal);

} // namespace tk
