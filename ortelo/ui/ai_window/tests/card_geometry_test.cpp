#include "ortelo/ui/ai_window/card_geometry.hpp"
#include "ortelo/ui/ai_window/card_texts.hpp"

#include <gtest/gtest.h>

#include "ortelo/core/palette.hpp"

namespace ortelo::ui {
namespace {

TEST(CardGeometry, ZoomScalesFollowTheSquareOfTheProgress)
{
    const double in[ANIM_STEPS] = {0.3194, 0.3778, 0.475, 0.6111, 0.7861, 1.0};
    const double out[ANIM_STEPS] = {0.9806, 0.9222, 0.825, 0.6889, 0.5139, 0.3};
    for (int step = 0; step < ANIM_STEPS; ++step) {
        EXPECT_NEAR(zoom_in_scale(step), in[step], 1e-4) << step;
        EXPECT_NEAR(zoom_out_scale(step), out[step], 1e-4) << step;
    }
}

TEST(CardGeometry, BoxesAndFitsKeepTheAspectAndNeverEnlarge)
{
    struct Case {
        PixelSize canvas;
        double scale;
        PixelSize image;
        PixelSize box;
        PixelSize fitted;
    };
    const std::vector<Case> cases{
        {{300, 200}, zoom_in_scale(0), {50, 40}, {95, 63}, {50, 40}},     // smaller than the box: own size
        {{300, 200}, zoom_out_scale(5), {50, 40}, {90, 60}, {50, 40}},
        {{300, 200}, 1.0, {6000, 4000}, {300, 200}, {300, 200}},
        {{300, 200}, 1.0, {4000, 6000}, {300, 200}, {133, 200}},
        {{40, 30}, 1.0, {6000, 4000}, {100, 60}, {90, 60}},                // a small canvas: at least 100 x 60
        {{40, 30}, 0.05, {6000, 4000}, {10, 10}, {10, 7}},                 // a zoom box: at least 10 a side
        {{300, 200}, 1.0, {10000, 2}, {300, 200}, {300, 1}},               // at least one pixel
    };
    for (const Case& c : cases) {
        const PixelSize box = zoom_box(drawing_area(c.canvas), c.scale);
        EXPECT_EQ(box, c.box) << c.canvas.width << "x" << c.canvas.height << " at " << c.scale;
        EXPECT_EQ(fit_inside(c.image, box), c.fitted) << c.image.width << "x" << c.image.height;
    }
}

TEST(CardTexts, LocationAndResultTexts)
{
    GeoInfo geo;
    geo.country = "Germany";
    geo.state = "Berlin";
    geo.city = "Berlin";
    geo.poi = "Brandenburg Gate";
    EXPECT_EQ(location_text(geo), "Germany, Berlin, Brandenburg Gate");
    GeoInfo state_only;
    state_only.state = "Bavaria";
    EXPECT_EQ(location_text(state_only), "");
    EXPECT_EQ(location_text(std::nullopt), "");

    struct Case {
        std::vector<std::string> keywords;
        std::string description;
        std::string text;
    };
    const std::vector<Case> cases{
        {{"street_art", "Berlin", "mural", "night"}, "A mural.", "#street art #Berlin #mural\nA mural."},
        {{}, "  A quiet lake.  ", "A quiet lake."},
        {{"lake"}, "", "#lake"},
    };
    for (const Case& c : cases) {
        AiResult result;
        result.keywords = c.keywords;
        result.description = c.description;
        EXPECT_EQ(result_text(result), c.text) << c.description;
    }
}

TEST(CardTexts, CompletedLabelColours)
{
    AiResult ok;
    ok.description = "A mural.";
    const auto shown = completed_label(ok, "");
    EXPECT_EQ(shown.text, "A mural.");
    EXPECT_EQ(shown.colour, AI_TEXT_PURPLE);
    const auto failed = AiResult::failure("boom");
    EXPECT_EQ(completed_label(failed, "❌ boom").colour, C_ERROR);
    EXPECT_EQ(completed_label(failed, "waiting").colour, C_ACCENT);
    EXPECT_EQ(completed_label(failed, "").text, "");
    EXPECT_FALSE(completed_label(failed, "").colour);
    EXPECT_EQ(completed_label(std::nullopt, "").text, "");
}

} // namespace
} // namespace ortelo::ui
