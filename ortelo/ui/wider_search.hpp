#pragma once

#include <optional>
#include <string>

namespace ortelo::ui {

// The radius of the first wider search, whatever the largest radius says.
inline constexpr int FIRST_WIDER_RADIUS_M = 250;

// Returns the radius of the next wider search: FIRST_WIDER_RADIUS_M first, then twice the
// previous radius but never more than `max_radius_m`.
[[nodiscard]] int next_wider_radius(std::optional<int> previous_m, int max_radius_m) noexcept;

// The wider-search button after a search: its text and whether it can be pressed again.
struct WiderButton {
    std::string text;
    bool enabled = false;

    // Compares both fields.
    bool operator==(const WiderButton&) const = default;
};

// Returns the button after a search of `radius_m` that added `new_count` candidates:
// "+N found | Widen to {next}m" (enabled) below the largest radius, else
// "+N found | Max range reached" (disabled).
[[nodiscard]] WiderButton wider_button_after(int new_count, int radius_m, int max_radius_m);

// Returns the run-log warning of a search that found nothing: "Wider search: 0 results at
// {lat},{lon} r={radius}m", the position with five decimals and a point whatever the locale.
[[nodiscard]] std::string wider_search_empty_warning(double lat, double lon, int radius_m);

} // namespace ortelo::ui
