/*
 * Chooses the dots, labels and tooltips that show how the geocoding services are doing, and words
 * the prompt about old offline data. State and time come in as arguments, so a dot changes only
 * when the caller asks again. Label and tooltip take their country codes from the same sorted list
 * and therefore name them in the same order.
 */
#include "ortelo/ui/status_marks.hpp"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "ortelo/core/et_runner.hpp"
#include "ortelo/core/palette.hpp"
#include "platform/utf8.hpp"

namespace ortelo::ui {
namespace {

// Returns the country codes of a restricted endpoint in alphabetical order (none for a global one).
std::vector<std::string> sorted_codes(const OverpassEndpoints& endpoints, const std::string& url)
{
    std::vector<std::string> codes;
    // A null pointer means no restriction and leaves the list empty, which both callers take as
    // the sign of a global endpoint.
    if (const auto* countries = endpoints.countries_of(url)) {
        codes.assign(countries->begin(), countries->end());
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

DotLook endpoint_dot_look(const std::optional<EndpointState>& state, double now)
{
    if (!state) {
        return {"●", std::string(C_TEXT_DIM)};
    }
    switch (state->kind) {
    case EndpointState::Kind::Dead:
        return {"✗", std::string(C_ERROR)};
    case EndpointState::Kind::Healthy:
        return {"✓", std::string(C_SUCCESS)};
    case EndpointState::Kind::CoolingDown:
        // The clock decides whether a cool-down is over, even though the kind still says
        // CoolingDown. The comparison is strict: with `until` 100 the dot is green from `now` 100
        // on.
        if (state->until > now) {
            return {"⏳", std::string(C_WARN)};
        }
        return {"✓", std::string(C_SUCCESS)};
    }
    // Reached only when the kind is none of the listed values; the dot then looks untested.
    return {"●", std::string(C_TEXT_DIM)};
}

DotLook nominatim_dot_look(std::optional<bool> state)
{
    if (!state) {
        return {"●", std::string(C_TEXT_DIM)};
    }
    if (*state) {
        return {"✓", std::string(C_SUCCESS)};
    }
    return {"✗", std::string(C_ERROR)};
}

std::string endpoint_label(const OverpassEndpoints& endpoints, const std::string& url, std::size_t max_host_chars)
{
    std::string host = endpoint_host(url);
    if (max_host_chars > 0) {
        const std::string kept = platform::first_characters(host, max_host_chars);
        // Compares byte lengths to see whether anything was cut, so a host of exactly the allowed
        // length gets no "…". With a limit of 8, "example.org" becomes "example.…".
        if (kept.size() < host.size()) {
            host = kept + "…";
        }
    }
    const auto codes = sorted_codes(endpoints, url);
    if (codes.empty()) {
        return host;
    }
    return fmt::format("{} ({})", host, fmt::join(codes, "/"));
}

std::string endpoint_tooltip(const OverpassEndpoints& endpoints, const std::string& url,
                             std::string_view cooldown_seconds)
{
    const auto codes = sorted_codes(endpoints, url);
    // The line break belongs to the restriction text, so a global endpoint's tooltip has no blank
    // line in its place.
    const std::string restriction =
        codes.empty() ? std::string() : fmt::format("\nRestricted to: {} only", fmt::join(codes, ", "));
    return fmt::format("Overpass API endpoint: {}{}\n● Gray = not tested yet\n✓ Green = online and working\n"
                       "✗ Red = offline or failed at startup\n⏳ Yellow = temporary cooldown ({}s)",
                       endpoint_host(url), restriction, cooldown_seconds);
}

std::string outdated_data_question(const std::vector<ExpiredDownload>& expired)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < expired.size() && i < 5; ++i) {
        // A download without a name is listed by its code, for example "de (400d)".
        items.push_back(fmt::format("{} ({}d)", expired[i].name.value_or(expired[i].code), expired[i].age_days));
    }
    return fmt::format("The following offline POI data is over 1 year old:\n\n{}\n\n"
                       "Would you like to open Settings to update it?",
                       fmt::join(items, ", "));
}

} // namespace ortelo::ui
