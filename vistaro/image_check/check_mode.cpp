/*
 * Gives each check mode its command-line word and finds the mode for a word; the lookup goes
 * through the same switch, so both directions agree.
 */
#include "vistaro/image_check/check_mode.hpp"

namespace vistaro {

std::optional<CheckMode> check_mode_named(std::string_view name) noexcept
{
    for (const CheckMode mode : {CheckMode::analysis, CheckMode::scan, CheckMode::preview, CheckMode::thumbnail}) {
        if (check_mode_name(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

std::string_view check_mode_name(CheckMode mode) noexcept
{
    switch (mode) {
    case CheckMode::analysis:
        return "analysis";
    case CheckMode::scan:
        return "scan";
    case CheckMode::preview:
        return "preview";
    case CheckMode::thumbnail:
        return "thumbnail";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "analysis";
}

} // namespace vistaro
