/*
 * Pins the exact texts and colour tags of the end-of-run summary, the image count, the AI cost
 * warning and the progress lines, then the geometry, scrolling and pixels of the filmstrip. The
 * tests share no fixture and open no window: they fill plain inputs, call free functions of
 * ortelo::ui and compare the results. The summary checks compare whole line lists or fixed
 * positions, so a line added or moved in the summary must be followed here. The picture test at
 * the end also needs libvips, which it starts itself.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ortelo/ui/filmstrip_layout.hpp"
#include "ortelo/ui/run_texts.hpp"

namespace {

using ortelo::ui::LogLine;

TEST(RunSummary, WithoutErrorsHasTenLinesAndNoErrorsLine)
{
    // The outcomes add up to the total, 7 + 3 + 2 = 12, so no photo is left over and the list has
    // no "Not processed" line.
    ortelo::RunStats stats;
    stats.total = 12;
    stats.updated = 7;
    stats.skipped_no_gps = 3;
    stats.skipped_complete = 2;
    stats.cached = 1;
    stats.api_calls = 4;
    const std::string rule(44, '=');
    const std::vector<LogLine> expected{
        {"info", ""},
        {"info", rule},
        {"success", "  COMPLETE"},
        {"info", "  Total images:     12"},
        {"success", "  Updated:          7"},
        {"skip", "  No GPS data:      3"},
        {"skip", "  Already complete:  2"},
        {"info", "  Cache hits:       1"},
        {"info", "  API calls:        4"},
        {"info", rule},
    };
    EXPECT_EQ(ortelo::ui::run_summary_lines(stats), expected);
}

TEST(RunSummary, ErrorsAddTheirLineBeforeTheClosingRule)
{
    ortelo::RunStats stats;
    stats.errors = 3;
    const auto lines = ortelo::ui::run_summary_lines(stats);
    // The ten lines of a clean run plus the error line. Stopping here on a wrong size keeps the
    // fixed indices below inside the vector.
    ASSERT_EQ(lines.size(), 11U);
    EXPECT_EQ(lines[9], (LogLine{"error", "  Errors:           3"}));
    EXPECT_EQ(lines[10], (LogLine{"info", std::string(44, '=')}));
}

TEST(RunSummary, ARunThatFailedIsHeadedAsFailedInTheErrorColourAndNeverDone)
{
    ortelo::RunStats stats;
    // One of four photos is accounted for. The three left over do not by themselves turn the
    // status into a failure: it still reads "Done".
    stats.total = 4;
    stats.updated = 1;
    EXPECT_EQ(ortelo::ui::run_end_status(stats), "Done");
    // Any failed photo: the status reads as the verdict does.
    for (int ortelo::RunStats::*failed : {&ortelo::RunStats::errors, &ortelo::RunStats::write_failed,
                                         &ortelo::RunStats::ai_failed}) {
        // A fresh copy for each counter, so exactly one failure count is non-zero at a time and
        // each must change the verdict alone.
        ortelo::RunStats one = stats;
        one.*failed = 1;
        EXPECT_EQ(ortelo::ui::run_end_status(one), "Complete with failures");
        // Index 2 is the headline, after the blank line and the opening rule.
        EXPECT_EQ(ortelo::ui::run_summary_lines(one)[2], (LogLine{"error", "  COMPLETE WITH FAILURES"}));
    }
    // A failure text means the run itself broke off, which outranks the counters: the headline
    // changes although no photo failed.
    stats.failure = "the location store cannot be opened";
    const auto lines = ortelo::ui::run_summary_lines(stats);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[2], (LogLine{"error", "  PROCESSING FAILED"}));
    // 4 in total less 1 updated leaves 3. The line is searched for rather than indexed, so this
    // check does not depend on its position.
    EXPECT_NE(std::find(lines.begin(), lines.end(), LogLine{"warn", "  Not processed:    3"}), lines.end());
    EXPECT_EQ(ortelo::ui::run_end_status(stats), "Processing failed");
    stats.errors = 1;
    EXPECT_EQ(ortelo::ui::run_end_status(stats), "Processing failed") << "the run's own failure comes first";
}

TEST(RunSummary, EveryPhotoIsCountedAndAnyFailureMarksTheRun)
{
    const std::string rule(44, '=');
    // Nine photos: four written, three complete, two with nothing new for them.
    ortelo::RunStats no_new;
    // 4 + 3 + 2 = 9, so photos without new data count as handled and nothing is reported as not
    // processed. Their line stands between "Already complete" and "Cache hits", and is absent from
    // the first test, where the count is zero.
    no_new.total = 9;
    no_new.updated = 4;
    no_new.skipped_complete = 3;
    no_new.no_new_data = 2;
    EXPECT_EQ(ortelo::ui::run_summary_lines(no_new),
              (std::vector<LogLine>{{"info", ""},
                                    {"info", rule},
                                    {"success", "  COMPLETE"},
                                    {"info", "  Total images:     9"},
                                    {"success", "  Updated:          4"},
                                    {"skip", "  No GPS data:      0"},
                                    {"skip", "  Already complete:  3"},
                                    {"skip", "  No new data:      2"},
                                    {"info", "  Cache hits:       0"},
                                    {"info", "  API calls:        0"},
                                    {"info", rule}}));

    // Every write refused, one photo left by a stop, AI failing for all it was given.
    ortelo::RunStats failed;
    // Of 5 photos, 3 failed to write and 1 had no GPS data, which leaves 5 - 3 - 1 = 1 not
    // processed. Refused writes therefore count as handled, though not as updated.
    failed.total = 5;
    failed.write_failed = 3;
    failed.skipped_no_gps = 1;
    failed.api_calls = 1;
    // "AI analysed" is expected to be 0, not 4 - 3 = 1: successes are not worked out by taking the
    // failures from the tasks.
    failed.ai_tasks = 4;
    failed.ai_failed = 3;
    EXPECT_EQ(ortelo::ui::run_summary_lines(failed),
              (std::vector<LogLine>{{"info", ""},
                                    {"info", rule},
                                    {"error", "  COMPLETE WITH FAILURES"},
                                    {"info", "  Total images:     5"},
                                    {"success", "  Updated:          0"},
                                    {"skip", "  No GPS data:      1"},
                                    {"skip", "  Already complete:  0"},
                                    {"warn", "  Not processed:    1"},
                                    {"info", "  Cache hits:       0"},
                                    {"info", "  API calls:        1"},
                                    {"error", "  Write failed:     3"},
                                    {"success", "  AI analysed:      0"},
                                    {"error", "  AI failed:        3"},
                                    {"error", "  No AI fields:     4"},
                                    {"info", rule}}));
}

TEST(RunTexts, CountTextGroupsThousands)
{
    // Zero has its own wording, one keeps the plural, and 999 and 1234 lie on either side of the
    // first thousands separator.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "No images found"}, {1, "1 images found"}, {999, "999 images found"}, {1234, "1,234 images found"},
        {1234567, "1,234,567 images found"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(ortelo::ui::image_count_text(count), text) << count;
    }
}

TEST(RunTexts, AiWarningGivesCountCostAndTime)
{
    // At 1 cent per 5 images, 1000 images cost 200 cents; at 60 seconds each they take 60,000 s,
    // which is 16 h 40 min.
    EXPECT_EQ(ortelo::ui::ai_warning_text(1000),
              "⚠️ AI analysis is a paid service.\n\nImages found: 1,000\nEstimated cost: ~$2.00 (~1¢ per 5 images)\n"
              "Estimated time: ~16h 40m (~60s per image)\n\nDo you want to continue with AI analysis enabled?");
    // A count that does not divide evenly: 1234 / 5 = 246.8 cents, rounded to $2.47, and 1234
    // minutes are 20 h 34 min.
    const auto text = ortelo::ui::ai_warning_text(1234);
    EXPECT_NE(text.find("Images found: 1,234\n"), std::string::npos);
    EXPECT_NE(text.find("~$2.47 "), std::string::npos);
    EXPECT_NE(text.find("~20h 34m "), std::string::npos);
}

TEST(RunTexts, ProgressAndCooldown)
{
    EXPECT_EQ(ortelo::ui::progress_text(250, 1000), "Processing 250 / 1000");
    EXPECT_DOUBLE_EQ(ortelo::ui::progress_percent(250, 1000), 25.0);
    // A total of zero must give 0 percent instead of a division by zero, while the text still
    // shows both numbers as given.
    EXPECT_EQ(ortelo::ui::progress_percent(5, 0), 0.0);
    EXPECT_EQ(ortelo::ui::progress_text(5, 0), "Processing 5 / 0");
    EXPECT_EQ(ortelo::ui::cooldown_status_text(3), "All Overpass servers in cooldown — resuming in 3s");
}

TEST(FilmstripLayout, PlacesThumbnailsAsTheStripAddsThem)
{
    using ortelo::ui::place_thumbnail;
    // The height is 200 less a gap of 4 above and below, so 192, and the width keeps the
    // proportions: 300 * 192 / 200 = 288. The frame lies 2 pixels outside the picture, and the
    // total adds a closing gap: 4 + 288 + 4 = 296.
    const auto first = place_thumbnail(200, 300, 200, ortelo::ui::FILMSTRIP_GAP);
    EXPECT_EQ(first.width, 288);
    EXPECT_EQ(first.height, 192);
    EXPECT_EQ(first.x, 4);
    EXPECT_EQ((std::array{first.frame_left, first.frame_top, first.frame_right, first.frame_bottom}),
              (std::array{2, 2, 294, 198}));
    EXPECT_EQ(first.centre_x, 148);
    EXPECT_EQ(first.cy, 100);
    EXPECT_EQ(first.total_width, 296);

    // The total width of the first placement is the left edge of the next, so thumbnails must be
    // placed in order. A portrait picture gets 200 * 192 / 300 = 128 pixels, and the strip grows
    // to 296 + 128 + 4 = 428.
    const auto second = place_thumbnail(200, 200, 300, first.total_width);
    EXPECT_EQ(second.width, 128);
    EXPECT_EQ(second.x, 296);
    EXPECT_EQ((std::array{second.frame_left, second.frame_top, second.frame_right, second.frame_bottom}),
              (std::array{294, 2, 426, 198}));
    EXPECT_EQ(second.total_width, 428);
}

TEST(FilmstripLayout, UnlaidCanvasAndHairThinPictures)
{
    // Tk reports a height of 1 for a widget not yet laid out. The layout then works with 200
    // instead, as 1 less the gaps would be negative.
    const auto unlaid = ortelo::ui::place_thumbnail(1, 300, 200, 4);
    EXPECT_EQ(unlaid.height, 192);
    EXPECT_EQ(unlaid.canvas_height, 200);
    // In proportion the width would be 192 / 300 = 0.64 pixels; the result must still be a whole
    // pixel, since a zero width leaves nothing to draw.
    const auto thin = ortelo::ui::place_thumbnail(200, 1, 300, 4);
    EXPECT_EQ(thin.width, 1);
}

TEST(FilmstripLayout, ScrollClosesAFifthAndSnapsUnderAPixel)
{
    // A fifth of the distance from 0 to 100 is 20, and more steps are needed.
    const auto step = ortelo::ui::filmstrip_scroll_step(0, 100);
    EXPECT_DOUBLE_EQ(step.x, 20.0);
    EXPECT_TRUE(step.more);
    // Closing a fifth each time only creeps towards the target. With 0.5 pixels left the step
    // lands exactly on 100 and reports the end, so the animation can stop.
    const auto snap = ortelo::ui::filmstrip_scroll_step(99.5, 100);
    EXPECT_EQ(snap.x, 100.0);
    EXPECT_FALSE(snap.more);
}

} // namespace

#include "ortelo/ui/filmstrip_picture.hpp"
#include "testing/photo_fixtures.hpp"

namespace {

TEST(FilmstripPicture, ResizesToTheExactSizeKeepingAUniformColour)
{
    // libvips must be initialised before the first image operation below.
    testing_kit::start_vips();
    // Adding one constant per band to black gives a uniform colour, but in floating point, hence
    // the cast back to bytes. The copy only tags the image as sRGB, and copy_memory renders the
    // lazy pipeline into memory.
    const vips::VImage picture = (vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3)) +
                                  std::vector<double>{200, 100, 50})
                                     .cast(VIPS_FORMAT_UCHAR)
                                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                     .copy_memory();
    const auto pixels = ortelo::ui::filmstrip_pixels(picture, 288, 192);
    // Three bytes per pixel with no padding between rows; the loop below relies on this to step
    // from pixel to pixel.
    ASSERT_EQ(pixels.bytes.size(), 288U * 192U * 3U);
    EXPECT_EQ(pixels.channels, 3);
    for (std::size_t i = 0; i < pixels.bytes.size(); i += 3) {
        // A uniform picture must stay uniform up to its borders, so blending with a background at
        // the edges would show here. The assertion ends the test at the first wrong pixel instead
        // of reporting up to 55,296 of them.
        ASSERT_EQ((std::array{pixels.bytes[i], pixels.bytes[i + 1], pixels.bytes[i + 2]}),
                  (std::array<std::uint8_t, 3>{200, 100, 50}))
            << i;
    }
    // Width and height are taken as given, not fitted to the proportions: 300 columns shrink to 1
    // while 200 rows become 192.
    const auto thin = ortelo::ui::filmstrip_pixels(picture, 1, 192);
    EXPECT_EQ(thin.bytes.size(), 192U * 3U);
}

} // namespace
