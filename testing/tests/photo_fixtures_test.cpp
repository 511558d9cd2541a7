#include "testing/photo_fixtures.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

namespace testing_kit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the photo decoded by libvips and turned upright by its EXIF orientation.
vips::VImage load_upright(const std::filesystem::path& file)
{
    start_vips();
    return vips::VImage::new_from_file(file.c_str()).autorot();
}

// Returns the number a text holds; fails the test when it holds none.
double number(const std::string& text)
{
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    EXPECT_EQ(used, text.size()) << text;
    return value;
}

TEST(MakePhoto, JpegCarriesGpsAndExactTexts)
{
    const TempFolder folder;
    PhotoSpec spec;
    spec.gps = GpsPosition{35.6895, 139.6917};
    spec.tags = {
        {"IPTC:City", "東京"},
        {"IPTC:Keywords", "café"},
        {"XMP-dc:Subject", "tree"},
        {"XMP-dc:Subject", "12"},
        {"XMP-dc:Subject", "007"},
        {"XMP-dc:Subject", "-0"},
        {"XMP-dc:Subject", "true"},
        {"XMP-dc:Description", "  two\nlines, # and $x @y \"quoted\"  "},
        {"XMP-dc:Title", "-if\n1"},
    };
    const auto photo = make_photo(folder.path(), "tokyo.jpg", spec);
    EXPECT_EQ(photo, folder.path() / "tokyo.jpg");

    EXPECT_EQ(read_tag(photo, "IPTC:City"), "東京");
    EXPECT_EQ(read_tag(photo, "IPTC:CodedCharacterSet"), "UTF8");
    EXPECT_THAT(read_list(photo, "IPTC:Keywords"), ElementsAre("café"));
    EXPECT_THAT(read_list(photo, "XMP-dc:Subject"), ElementsAre("tree", "12", "007", "-0", "true"));
    EXPECT_EQ(read_tag(photo, "XMP-dc:Description"), "  two\nlines, # and $x @y \"quoted\"  ");
    EXPECT_EQ(read_tag(photo, "XMP-dc:Title"), "-if\n1");

    const auto gps = read_tags(photo, {"GPS:all", "Composite:GPSPosition"}, {.numeric = true});
    EXPECT_EQ(gps.at("GPS:GPSLatitudeRef"), "N");
    EXPECT_EQ(gps.at("GPS:GPSLongitudeRef"), "E");
    EXPECT_NEAR(number(gps.at("GPS:GPSLatitude")), 35.6895, 1e-6);
    EXPECT_NEAR(number(gps.at("GPS:GPSLongitude")), 139.6917, 1e-6);
    EXPECT_FALSE(read_tag(photo, "IFD0:Orientation").has_value());
}

TEST(MakePhoto, SouthAndWestBecomeReferences)
{
    const TempFolder folder;
    const auto photo = make_photo(folder.path(), "rio.jpg", {.gps = GpsPosition{-22.9519, -43.2105}});
    const auto gps = read_tags(photo, {"GPSLatitude", "GPSLongitude", "GPSLatitudeRef", "GPSLongitudeRef"},
                               {.numeric = true});
    EXPECT_EQ(gps.at("GPS:GPSLatitudeRef"), "S");
    EXPECT_EQ(gps.at("GPS:GPSLongitudeRef"), "W");
    EXPECT_NEAR(number(gps.at("GPS:GPSLatitude")), 22.9519, 1e-6);
    EXPECT_NEAR(number(gps.at("Composite:GPSLatitude")), -22.9519, 1e-6);
    EXPECT_NEAR(number(gps.at("Composite:GPSLongitude")), -43.2105, 1e-6);
}

TEST(MakePhoto, LegacyLatin1Iptc)
{
    const TempFolder folder;
    PhotoSpec spec;
    spec.iptc_latin1 = true;
    spec.tags = {{"IPTC:City", "café"}};
    const auto photo = make_photo(folder.path(), "legacy.jpg", spec);
    EXPECT_EQ(read_tag(photo, "IPTC:City"), "café");
    EXPECT_FALSE(read_tag(photo, "IPTC:CodedCharacterSet").has_value());
    // Taken as UTF-8, the single Latin-1 byte of "é" is no longer "é".
    EXPECT_NE(read_tag(photo, "IPTC:City", {.extra_args = {"-charset", "iptc=UTF8"}}), "café");
}

struct FormatCase {
    const char* name;
    PhotoFormat format;
    const char* file_name;
    bool has_iptc;
};

class MakePhotoFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MakePhotoFormat, OpensWithVipsAndCarriesItsTags)
{
    const FormatCase& format = GetParam();
    if (format.format == PhotoFormat::Heic && !heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot encode HEIC here";
    }
    const TempFolder folder;
    PhotoSpec spec;
    spec.format = format.format;
    spec.gps = GpsPosition{47.3769, 8.5417};
    spec.orientation = 6;
    spec.tags = {{"XMP-dc:Subject", "a"}, {"XMP-dc:Subject", "b"}, {"IPTC:City", "Zürich"}};
    const auto photo = make_photo(folder.path(), format.file_name, spec);

    // HEIC comes upright from its decoder; the others turn upright by their orientation.
    const vips::VImage upright =
        format.format == PhotoFormat::Heic ? vips::VImage::new_from_file(photo.c_str()) : load_upright(photo);
    EXPECT_EQ(upright.width(), 64);
    EXPECT_EQ(upright.height(), 48);
    EXPECT_EQ(find_marker(upright), Quadrant::TopLeft);

    EXPECT_THAT(read_list(photo, "XMP-dc:Subject"), ElementsAre("a", "b"));
    EXPECT_EQ(read_tag(photo, "IFD0:Orientation", {.numeric = true}), "6");
    EXPECT_NEAR(number(read_tag(photo, "Composite:GPSLatitude", {.numeric = true}).value_or("")), 47.3769, 1e-6);
    if (format.has_iptc) {
        EXPECT_EQ(read_tag(photo, "IPTC:City"), "Zürich");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MakePhotoFormat,
                         ::testing::Values(FormatCase{"Jpeg", PhotoFormat::Jpeg, "a.jpg", true},
                                           FormatCase{"Png", PhotoFormat::Png, "a.png", false},
                                           FormatCase{"Tiff", PhotoFormat::Tiff, "a.tif", true},
                                           FormatCase{"Heic", PhotoFormat::Heic, "a.heic", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class MakePhotoOrientation : public ::testing::TestWithParam<int> {};

TEST_P(MakePhotoOrientation, UprightPictureHasTheMarkerTopLeft)
{
    const int orientation = GetParam();
    const TempFolder folder;
    const auto photo = make_photo(folder.path(), "o.jpg", {.orientation = orientation});
    EXPECT_EQ(read_tag(photo, "IFD0:Orientation", {.numeric = true}), std::to_string(orientation));

    const vips::VImage upright = load_upright(photo);
    EXPECT_EQ(upright.width(), 64);
    EXPECT_EQ(upright.height(), 48);
    EXPECT_EQ(find_marker(upright), Quadrant::TopLeft);

    const auto stored = find_marker(photo);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored == Quadrant::TopLeft, orientation == 1 || orientation == 5);
}

INSTANTIATE_TEST_SUITE_P(AllEight, MakePhotoOrientation, ::testing::Range(1, 9));

TEST(MakePhoto, EmbeddedThumbnailShowsTheStoredPixels)
{
    const TempFolder folder;
    const auto photo = make_photo(folder.path(), "thumb.jpg", {.orientation = 6, .exif_thumbnail = true});
    const auto bytes = read_binary(photo, "IFD1:ThumbnailImage");
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GE(bytes->size(), 2U);
    EXPECT_EQ(bytes->substr(0, 2), "\xFF\xD8");

    const vips::VImage thumbnail = vips::VImage::new_from_buffer(*bytes, "");
    EXPECT_EQ(thumbnail.width(), 32);
    EXPECT_EQ(thumbnail.height(), 43);
    EXPECT_EQ(find_marker(thumbnail), find_marker(photo));
    EXPECT_EQ(find_marker(thumbnail), Quadrant::BottomLeft);
}

TEST(MakePhoto, NoThumbnailUnlessAsked)
{
    const TempFolder folder;
    const auto photo = make_photo(folder.path(), "plain.jpg", {.marker = false});
    EXPECT_FALSE(read_binary(photo, "IFD1:ThumbnailImage").has_value());
    EXPECT_FALSE(find_marker(photo).has_value());
}

struct LayoutCase {
    const char* name;
    PhotoFormat format;
    PixelLayout layout;
    int bit_depth;
    bool palette;
    int bands;
    VipsBandFormat band_format;
};

class MakePhotoLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MakePhotoLayout, WritesThePixelLayoutAsked)
{
    const LayoutCase& layout = GetParam();
    const TempFolder folder;
    PhotoSpec spec;
    spec.format = layout.format;
    spec.layout = layout.layout;
    spec.bit_depth = layout.bit_depth;
    spec.palette = layout.palette;
    spec.tags = {{"XMP-dc:Subject", "layout"}};
    const auto photo = make_photo(folder.path(), layout.format == PhotoFormat::Png ? "l.png" : "l.tif", spec);

    start_vips();
    const vips::VImage image = vips::VImage::new_from_file(photo.c_str());
    EXPECT_EQ(image.bands(), layout.bands);
    EXPECT_EQ(image.format(), layout.band_format);
    EXPECT_EQ(find_marker(image), Quadrant::TopLeft);
    EXPECT_THAT(read_list(photo, "XMP-dc:Subject"), ElementsAre("layout"));
    if (layout.palette) {
        EXPECT_EQ(read_tag(photo, "PNG:ColorType"), "Palette");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MakePhotoLayout,
    ::testing::Values(
        LayoutCase{"Png16Rgb", PhotoFormat::Png, PixelLayout::Rgb, 16, false, 3, VIPS_FORMAT_USHORT},
        LayoutCase{"PngGreyAlpha", PhotoFormat::Png, PixelLayout::GreyAlpha, 8, false, 2, VIPS_FORMAT_UCHAR},
        LayoutCase{"PngPalette", PhotoFormat::Png, PixelLayout::Rgb, 8, true, 3, VIPS_FORMAT_UCHAR},
        LayoutCase{"Tiff16GreyAlpha", PhotoFormat::Tiff, PixelLayout::GreyAlpha, 16, false, 2, VIPS_FORMAT_USHORT},
        LayoutCase{"TiffRgbAlpha", PhotoFormat::Tiff, PixelLayout::RgbAlpha, 8, false, 4, VIPS_FORMAT_UCHAR},
        LayoutCase{"TiffGrey", PhotoFormat::Tiff, PixelLayout::Grey, 8, false, 1, VIPS_FORMAT_UCHAR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakePhoto, RefusesWhatTheFormatCannotHold)
{
    const TempFolder folder;
    const std::vector<PhotoSpec> refused{
        {.format = PhotoFormat::Jpeg, .bit_depth = 16},
        {.format = PhotoFormat::Jpeg, .layout = PixelLayout::RgbAlpha},
        {.format = PhotoFormat::Tiff, .palette = true},
        {.format = PhotoFormat::Png, .exif_thumbnail = true},
        {.format = PhotoFormat::Jpeg, .orientation = 9},
        {.format = PhotoFormat::Jpeg, .width = 1},
        {.format = PhotoFormat::Png, .bit_depth = 12},
    };
    for (const auto& spec : refused) {
        EXPECT_THROW((void)make_photo(folder.path(), "x.png", spec), std::invalid_argument);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(MakePhoto, ReportsExifToolsMessage)
{
    const TempFolder folder;
    try {
        (void)make_photo(folder.path(), "bad.jpg", {.tags = {{"XMP-dc:NoSuchTag", "x"}}});
        FAIL() << "expected make_photo to throw";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("NoSuchTag"));
    }
}

TEST(ReadTag, AmbiguousNameAsksForItsGroup)
{
    const TempFolder folder;
    const auto photo = make_photo(folder.path(), "g.jpg", {.gps = GpsPosition{1.5, 2.5}});
    EXPECT_THROW((void)read_tag(photo, "GPSLatitude"), std::logic_error);
    EXPECT_FALSE(read_tag(photo, "IPTC:City").has_value());
    EXPECT_TRUE(read_list(photo, "XMP-dc:Subject").empty());
}

TEST(ReadTag, MissingFileThrows)
{
    const TempFolder folder;
    EXPECT_THROW((void)read_tags(folder.path() / "none.jpg", {"IPTC:City"}), std::runtime_error);
}

} // namespace
} // namespace testing_kit
