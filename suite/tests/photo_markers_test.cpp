#include "suite/photo_markers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// One Instructions text, what setting the marker makes of it and what clearing that gives back.
struct MarkerCase {
    std::string before;
    std::string set;
    std::string cleared;
};

} // namespace

TEST(AiSkipMarker, SetAppendsAndClearTakesOnlyWhatTheSetBrought)
{
    const std::string marker{suite::AI_SKIP_MARKER};
    const MarkerCase cases[] = {
        {"", marker, ""},
        {"Credit Jane.", "Credit Jane. " + marker, "Credit Jane."},
        {"Credit Jane. ", "Credit Jane.  " + marker, "Credit Jane. "},
        {"line one\nline two", "line one\nline two " + marker, "line one\nline two"},
        {"Zürich © 東京", "Zürich © 東京 " + marker, "Zürich © 東京"},
        {"1.50", "1.50 " + marker, "1.50"},
    };
    for (const auto& [before, set, cleared] : cases) {
        SCOPED_TRACE(before);
        EXPECT_EQ(suite::with_ai_skip_marker(before), set);
        EXPECT_EQ(suite::without_ai_skip_marker(set), cleared);
        EXPECT_EQ(suite::with_ai_skip_marker(set), set) << "a second set changes nothing";
        EXPECT_EQ(suite::without_ai_skip_marker(before), before) << "clearing an unmarked text changes nothing";
    }
}

TEST(AiSkipMarker, ClearingAMarkerOthersPlacedKeepsTheirText)
{
    const std::string marker{suite::AI_SKIP_MARKER};
    const MarkerCase cases[] = {
        {"keep dry; " + marker + "; 1.50", "", "keep dry;; 1.50"},
        {marker + " Credit Jane.", "", "Credit Jane."},
        {marker + "Credit", "", "Credit"},
        {"a " + marker + " b " + marker, "", "a b"},
        {marker + marker, "", ""},
        {"x" + marker, "", "x"},
        {"ortelo:ai-skip", "", "ortelo:ai-skip"},
    };
    for (const auto& [before, unused, cleared] : cases) {
        SCOPED_TRACE(before);
        EXPECT_EQ(suite::without_ai_skip_marker(before), cleared);
    }
}
