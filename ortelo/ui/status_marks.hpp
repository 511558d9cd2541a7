#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortelo/location/geo_cache_records.hpp"
#include "ortelo/location/overpass_pool.hpp"

namespace ortelo::ui {

// What a status dot shows: its text and its colour.
struct DotLook {
    std::string text;
    std::string colour;

    // Compares both fields.
    bool operator==(const DotLook&) const = default;
};

// Returns the look of an Overpass endpoint's dot for its state (nothing: untested) at time `now`
// (seconds since the epoch): gray "●", red "✗", green "✓", or amber "⏳" while a cool-down lasts.
[[nodiscard]] DotLook endpoint_dot_look(const std::optional<EndpointState>& state, double now);

// Returns the look of the Nominatim dot: gray "●" before any request, green "✓" after an answered
// one, red "✗" after a failed one.
[[nodiscard]] DotLook nominatim_dot_look(std::optional<bool> state);

// Returns the name shown beside an endpoint's dot: its host, followed for a restricted endpoint by
// its country codes, sorted and joined by "/", in parentheses. A host longer than `max_host_chars`
// (0: no limit) keeps that many characters and ends in "…" (the tooltip names it whole).
[[nodiscard]] std::string endpoint_label(const OverpassEndpoints& endpoints, const std::string& url,
                                         std::size_t max_host_chars = 0);

// Returns the tooltip of an endpoint's status item, with the legend of the dot looks; the
// cool-down is named as `cooldown_seconds` seconds (the setting overpass_cooldown_sec as text).
[[nodiscard]] std::string endpoint_tooltip(const OverpassEndpoints& endpoints, const std::string& url,
                                           std::string_view cooldown_seconds);

// The tooltip of the Nominatim status item.
inline constexpr std::string_view NOMINATIM_TOOLTIP =
    "Nominatim reverse geocoding service.\nConverts GPS coordinates to addresses\n"
    "(Country, State, City, Sublocation).\nRate limited to 1 request per second.";

// Returns the question of the outdated-data prompt for `expired` (not empty): the first five
// downloads as "{name} ({age}d)" joined by ", ".
[[nodiscard]] std::string outdated_data_question(const std::vector<ExpiredDownload>& expired);

} // namespace ortelo::ui
