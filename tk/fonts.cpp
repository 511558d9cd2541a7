#include "tk/fonts.hpp"

#include <array>

namespace tk {

std::string_view installed_family(std::string_view family) noexcept
{
    constexpr std::array<std::string_view, 4> mono{"Cascadia Code", "Cascadia Mono", "Consolas", "Courier New"};
    constexpr std::array<std::string_view, 4> ui{"Segoe UI", "Segoe UI Semibold", "Tahoma", "Arial"};
    for (std::string_view name : mono) {
        if (family == name) {
            return MONO_FAMILY;
        }
    }
    for (std::string_view name : ui) {
        if (family == name) {
            return UI_FAMILY;
        }
    }
    return family;
}

Obj font(std::string_view family, int size, Weight weight)
{
    if (weight == Weight::bold) {
        return Obj::list({installed_family(family), size, "bold"});
    }
    return Obj::list({installed_family(family), size});
}

} // namespace tk
