// Thumbnails of raw camera files: made from the largest embedded preview, turned by the file's
// orientation, never from the sensor data; no preview means no thumbnail, refused and never
// damaged.
#include "suite/thumbnails/raw_previews.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/raw_file.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

using suite::ThumbnailFailure;
using testing_kit::Quadrant;
using testing_kit::RawPreviewSpec;
using testing_kit::RawSpec;

// One raw file and the thumbnail expected of it.
struct RawCase {
    const char* name;                   // file name (its suffix makes it raw)
    RawSpec spec;                       // what the file holds
    int width;                          // the width asked
    int expected_width;                 // 0: no thumbnail
    int expected_height;
    ThumbnailFailure expected_failure;  // none when a thumbnail is made
};

TEST(RawThumbnail, LargestPreviewUprightOrNone)
{
    testing_kit::start_vips();
    const testing_kit::TempFolder folder;
    const RawCase cases[] = {
        {"small-and-large.dng", {.previews = {{160, 120}, {640, 480}}}, 300, 300, 225, ThumbnailFailure::none},
        {"large-first.ARW", {.orientation = 1, .previews = {{640, 480}, {160, 120}}}, 600, 600, 450, ThumbnailFailure::none},
        {"portrait.NEF", {.orientation = 6, .previews = {{120, 160}, {480, 640}}}, 300, 300, 400, ThumbnailFailure::none},
        {"mirrored.cr2", {.orientation = 5, .previews = {{480, 640}}}, 300, 300, 400, ThumbnailFailure::none},
        {"small-only.nef", {.orientation = 8, .previews = {{160, 120}}}, 600, 160, 120, ThumbnailFailure::none},
        {"no-preview.cr2", {}, 300, 0, 0, ThumbnailFailure::refused},
        {"no-preview-turned.DNG", {.sensor_width = 400, .sensor_height = 300, .orientation = 6}, 600, 0, 0, ThumbnailFailure::refused},
    };
    for (const auto& c : cases) {
        const auto file = testing_kit::make_raw_file(folder.path(), c.name, c.spec);
        ThumbnailFailure failure = ThumbnailFailure::damaged;
        const auto thumbnail = suite::generate_thumbnail(file.string(), c.width, {}, &failure);
        EXPECT_EQ(failure, c.expected_failure) << c.name;
        if (c.expected_width == 0) {
            EXPECT_FALSE(thumbnail.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(thumbnail.has_value()) << c.name;
        EXPECT_EQ(thumbnail->strategy, suite::ThumbnailStrategy::embedded_preview) << c.name;
        const auto image =
            vips::VImage::new_from_buffer(thumbnail->jpeg.data(), thumbnail->jpeg.size(), "").copy_memory();
        EXPECT_EQ(image.width(), c.expected_width) << c.name;
        EXPECT_EQ(image.height(), c.expected_height) << c.name;
        // The sensor mosaic has no marker: a red top-left quadrant shows the preview, upright.
        EXPECT_EQ(image.bands(), 3) << c.name;
        EXPECT_EQ(testing_kit::find_marker(image), Quadrant::TopLeft) << c.name;
    }
}

TEST(RawThumbnail, PreviewsComeLargestFirstWithTheOrientation)
{
    const testing_kit::TempFolder folder;
    const auto file = testing_kit::make_raw_file(folder.path(), "three.dng",
                                                 {.orientation = 3, .previews = {{160, 120}, {800, 600}, {320, 240}}});
    const suite::RawPictures pictures = suite::raw_previews(file.string());
    ASSERT_EQ(pictures.previews.size(), 3U);
    EXPECT_EQ(pictures.previews[0].width, 800);
    EXPECT_EQ(pictures.previews[1].width, 320);
    EXPECT_EQ(pictures.previews[2].width, 160);
    EXPECT_EQ(pictures.orientation, 3);
    EXPECT_EQ(pictures.previews[0].bytes.substr(0, 2), "\xFF\xD8");
}

TEST(RawThumbnail, NamesDoNotMakeContent)
{
    testing_kit::start_vips();
    const testing_kit::TempFolder folder;
    // A JPEG under a raw name is a JPEG: its own pixels make the thumbnail.
    const auto jpeg = testing_kit::make_photo(folder.path(), "camera-jpeg.nef", {.width = 400, .height = 300});
    ThumbnailFailure failure = ThumbnailFailure::damaged;
    const auto thumbnail = suite::generate_thumbnail(jpeg.string(), 300, {}, &failure);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->width, 300);
    EXPECT_EQ(failure, ThumbnailFailure::none);

    // Text or nothing under a raw name is no photo: refused, never damaged.
    for (const char* name : {"notes.dng", "empty.arw"}) {
        const auto file = testing_kit::write_file(folder.path() / name,
                                                  std::string(name) == "notes.dng" ? "not a raw file\n" : "");
        EXPECT_FALSE(suite::generate_thumbnail(file.string(), 300, {}, &failure).has_value()) << name;
        EXPECT_EQ(failure, ThumbnailFailure::refused) << name;
    }

    // A TIFF header whose first directory lies past the end: exiv2 cannot read it, so it is damaged.
    const auto broken = testing_kit::write_file(folder.path() / "broken.cr2", std::string("II*\0\xFF\xFF\0\0", 8));
    EXPECT_FALSE(suite::generate_thumbnail(broken.string(), 300, {}, &failure).has_value());
    EXPECT_EQ(failure, ThumbnailFailure::damaged);
}

} // namespace
