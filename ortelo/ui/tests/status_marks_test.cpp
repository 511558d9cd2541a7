/*
 * Pins the status dots, the endpoint labels and tooltips, and the question about outdated offline
 * data. The functions under test take their whole state as arguments, including the current time,
 * so no clock, network or window is involved. Symbols and colours are compared literally, and the
 * tooltip legend explains the same four symbols in words, so a changed mark has to be changed in
 * both places.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/ui/status_marks.hpp"

namespace {

using ortelo::EndpointState;
using ortelo::ui::DotLook;

TEST(StatusMarks, EndpointDotFollowsStateAndCooldownEnd)
{
    // A fixed time makes the cooldown cases exact.
    const double now = 1000.0;
    struct Case {
        const char* what;
        std::optional<EndpointState> state;
        DotLook expected;
    };
    // A cooldown lasts only while its end lies after now: an end of 1000.5 still cools, while
    // 1000.0 and 970.0 already show as healthy. No separate state change is needed when it runs
    // out.
    const Case cases[] = {
        {"untested", std::nullopt, {"●", "#6b7080"}},
        {"failed", EndpointState::dead(), {"✗", "#d03040"}},
        {"healthy", EndpointState::healthy(), {"✓", "#1a8a52"}},
        {"cooling", EndpointState::cooling_until(now + 0.5), {"⏳", "#b87a00"}},
        {"cooldown ends now", EndpointState::cooling_until(now), {"✓", "#1a8a52"}},
        {"cooldown over", EndpointState::cooling_until(now - 30), {"✓", "#1a8a52"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ortelo::ui::endpoint_dot_look(c.state, now), c.expected) << c.what;
    }
}

TEST(StatusMarks, NominatimDotFollowsTheLastRequest)
{
    EXPECT_EQ(ortelo::ui::nominatim_dot_look(std::nullopt), (DotLook{"●", "#6b7080"}));
    EXPECT_EQ(ortelo::ui::nominatim_dot_look(true), (DotLook{"✓", "#1a8a52"}));
    EXPECT_EQ(ortelo::ui::nominatim_dot_look(false), (DotLook{"✗", "#d03040"}));
}

TEST(StatusMarks, RestrictedEndpointsShowTheirSortedCountries)
{
    ortelo::OverpassEndpoints endpoints;
    endpoints.global = {"https://overpass.example.org/api/interpreter"};
    // IE is given before GB, yet the label and the tooltip below must both name GB first.
    endpoints.restricted = {{"https://uk.example.net/api/interpreter", {"IE", "GB"}},
                            {"https://ch.example.net/api/interpreter", {"CH"}}};

    EXPECT_EQ(ortelo::ui::endpoint_label(endpoints, "https://overpass.example.org/api/interpreter"),
              "overpass.example.org");
    EXPECT_EQ(ortelo::ui::endpoint_label(endpoints, "https://uk.example.net/api/interpreter"),
              "uk.example.net (GB/IE)");
    EXPECT_EQ(ortelo::ui::endpoint_label(endpoints, "https://ch.example.net/api/interpreter"), "ch.example.net (CH)");
    // The limit applies to the host alone: five characters and an ellipsis, with the countries
    // kept whole after it.
    EXPECT_EQ(ortelo::ui::endpoint_label(endpoints, "https://uk.example.net/api/interpreter", 5), "uk.ex… (GB/IE)");
    // The host has exactly 14 characters, so a limit of 14 cuts nothing.
    EXPECT_EQ(ortelo::ui::endpoint_label(endpoints, "https://ch.example.net/api/interpreter", 14), "ch.example.net (CH)");

    // The seconds in the last line come from the "90" passed to each call.
    const std::string legend = "\n● Gray = not tested yet\n✓ Green = online and working\n"
                               "✗ Red = offline or failed at startup\n⏳ Yellow = temporary cooldown (90s)";
    EXPECT_EQ(ortelo::ui::endpoint_tooltip(endpoints, "https://overpass.example.org/api/interpreter", "90"),
              "Overpass API endpoint: overpass.example.org" + legend);
    EXPECT_EQ(ortelo::ui::endpoint_tooltip(endpoints, "https://uk.example.net/api/interpreter", "90"),
              "Overpass API endpoint: uk.example.net\nRestricted to: GB, IE only" + legend);
}

TEST(StatusMarks, OutdatedQuestionListsAtMostFiveDownloads)
{
    std::vector<ortelo::ExpiredDownload> expired;
    const char* names[] = {"Austria", "Belgium", "Chile", "Denmark", "Egypt", "France", "Ghana"};
    for (int i = 0; i < 7; ++i) {
        expired.push_back({"C" + std::to_string(i), names[i], "2020-01-01T00:00:00", 400 + i});
    }
    // The oldest entry is fifth and must stay there: the list keeps the given order, does not sort
    // by age and drops the sixth and seventh.
    expired[4].age_days = 9999;
    EXPECT_EQ(ortelo::ui::outdated_data_question(expired),
              "The following offline POI data is over 1 year old:\n\n"
              "Austria (400d), Belgium (401d), Chile (402d), Denmark (403d), Egypt (9999d)\n\n"
              "Would you like to open Settings to update it?");
    expired.resize(1);
    // Without a name, the country code C0 stands in for it.
    expired[0].name.reset();
    EXPECT_EQ(ortelo::ui::outdated_data_question(expired),
              "The following offline POI data is over 1 year old:\n\nC0 (400d)\n\n"
              "Would you like to open Settings to update it?");
}

} // namespace
