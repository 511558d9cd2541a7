// The pure parts of the POI chooser's preview and name entry: click zones, fit size, suggestions.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/ui/poi_preview_geometry.hpp"
#include "ortelo/ui/poi_suggestions.hpp"

namespace {

using ortelo::ui::click_direction;
using ortelo::ui::fit_within;
using ortelo::ui::match_suggestions;

TEST(PoiPreviewGeometry, ClickZonesOfA400PixelCanvas)
{
    const struct {
        int x;
        int direction;
    } cases[] = {{0, -1}, {132, -1}, {133, 0}, {200, 0}, {266, 0}, {267, 1}, {399, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(click_direction(c.x, 400), c.direction) << c.x;
    }
}

TEST(PoiPreviewGeometry, FitKeepsTheAspectAndNeverEnlarges)
{
    const struct {
        int image_w, image_h, box_w, box_h;
        std::pair<int, int> size;
    } cases[] = {
        {6000, 4000, 600, 600, {600, 400}},   // landscape, limited by the width
        {3000, 4000, 600, 600, {450, 600}},   // portrait, limited by the height
        {200, 100, 600, 600, {200, 100}},     // smaller than the box: its own size
        {600, 600, 600, 600, {600, 600}},     // exactly the box
        {10000, 10, 100, 100, {100, 1}},      // a sliver keeps one row
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.image_w, c.image_h, c.box_w, c.box_h), c.size) << c.image_w << "x" << c.image_h;
    }
}

TEST(PoiSuggestions, MatchAnywhereInLowerCaseInStoredOrderAtMostSix)
{
    const std::vector<std::string> names = {"", "Café Central", "ÉCOLE Ärztehaus", "Old Harbour", "harbour bar",
                                            "Harbour 1", "Harbour 2", "Harbour 3", "Harbour 4", "Harbour 5"};
    const struct {
        const char* typed;
        std::vector<std::string> matches;
    } cases[] = {
        {"  CAFÉ ", {"Café Central"}},
        {"école", {"ÉCOLE Ärztehaus"}},
        {"ärzte", {"ÉCOLE Ärztehaus"}},
        {"   ", {}},
        {"", {}},
        {"zzz", {}},
        {"HARB", {"Old Harbour", "harbour bar", "Harbour 1", "Harbour 2", "Harbour 3", "Harbour 4"}},
        {"bar", {"harbour bar"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_suggestions(names, c.typed), c.matches) << c.typed;
    }
    EXPECT_TRUE(match_suggestions({}, "a").empty());
}

} // namespace
