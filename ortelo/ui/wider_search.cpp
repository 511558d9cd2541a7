/*
 * Works out the radius steps of repeated wider searches and the matching texts; nothing is
 * remembered here, so the caller passes in the previous radius.
 */
#include "ortelo/ui/wider_search.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ortelo::ui {

int next_wider_radius(std::optional<int> previous_m, int max_radius_m) noexcept
{
    if (!previous_m) {
        return FIRST_WIDER_RADIUS_M;
    }
    return std::min(*previous_m * 2, max_radius_m);
}

WiderButton wider_button_after(int new_count, int radius_m, int max_radius_m)
{
    // Uses the same doubling and cap as next_wider_radius, so the text announces what the next
    // press searches: 1000 with a maximum of 1500 gives 1500.
    if (radius_m < max_radius_m) {
        return {fmt::format("+{} found | Widen to {}m", new_count, std::min(radius_m * 2, max_radius_m)), true};
    }
    return {fmt::format("+{} found | Max range reached", new_count), false};
}

std::string wider_search_empty_warning(double lat, double lon, int radius_m)
{
    return fmt::format("Wider search: 0 results at {:.5f},{:.5f} r={}m", lat, lon, radius_m);
}

} // namespace ortelo::ui
