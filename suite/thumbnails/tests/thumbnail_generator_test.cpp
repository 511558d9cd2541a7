// The thumbnail generator on real fixture photos: its three ways, sizes, upright pictures for all
// eight orientations in every format, modes the JPEG encoder cannot take, and damaged files.
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using suite::ThumbnailStrategy;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;
using testing_kit::PixelLayout;
using testing_kit::Quadrant;

// Decodes a thumbnail's JPEG bytes.
vips::VImage decode(const suite::Thumbnail& thumbnail)
{
    // new_from_buffer reads pixels lazily and keeps pointing into the caller's bytes, so
    // copy_memory decodes everything now. The image returned no longer depends on the thumbnail,
    // and a broken JPEG fails here rather than in a later check.
    return vips::VImage::new_from_buffer(thumbnail.jpeg.data(), thumbnail.jpeg.size(), "").copy_memory();
}

// Returns a file's extension for a format.
std::string extension(PhotoFormat format)
{
    // The dot is part of the result: callers append it straight to a file name, and the test-name
    // generator cuts it off again.
    switch (format) {
    case PhotoFormat::Jpeg: return ".jpg";
    case PhotoFormat::Png: return ".png";
    case PhotoFormat::Tiff: return ".tif";
    case PhotoFormat::Heic: return ".heic";
    }
    return "";
}

// Replaces a JPEG's EXIF preview with a plain one of the given size.
void put_preview(const fs::path& photo, const fs::path& scratch, int width, int height)
{
    const fs::path preview = scratch / "preview.jpg";
    // The black image only supplies the size and pixel format; new_from_image then fills it with
    // one constant per band. Stripping the metadata keeps the preview itself free of any
    // orientation tag.
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
        .new_from_image({90.0, 120.0, 150.0})
        .jpegsave(preview.c_str(), vips::VImage::option()->set("strip", true));
    // With "<=" exiftool takes the tag's value from the named file instead of from the argument's
    // text, and IFD1 is the EXIF directory that holds the thumbnail. -overwrite_original keeps
    // exiftool from leaving a backup copy beside the photo.
    const auto run = testing_kit::run_exiftool({"-overwrite_original", "-IFD1:ThumbnailImage<=" + preview.string(),
                                                photo.string()});
    // A fatal assertion only compiles in a function returning void, and it leaves just this
    // helper: the calling test is marked failed but goes on with the photo as it stands.
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and file
// names may repeat between tests. start_vips also runs before each test and so has to bear
// repeated calls.
class ThumbnailGenerator : public ::testing::Test {
protected:
    void SetUp() override { testing_kit::start_vips(); }
    testing_kit::TempFolder folder;
};

struct OrientationCase {
    PhotoFormat format;
    int orientation;
};

class UprightThumbnails : public ::testing::TestWithParam<OrientationCase> {};

// Runs once per format and orientation, and tries three widths on the same file. The expected size
// comes from the source that should serve, the preview or the photo, and the marker then shows
// that the turn was the right one.
TEST_P(UprightThumbnails, EveryOrientationComesOutUprightAtItsDisplayedSize)
{
    const auto [format, orientation] = GetParam();
    // Without an HEIC encoder no fixture can be made, so these cases are reported as skipped
    // instead of failing.
    if (format == PhotoFormat::Heic && !testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    const testing_kit::TempFolder folder;
    PhotoSpec spec;
    spec.format = format;
    spec.width = 96;
    spec.height = 64;
    spec.orientation = orientation;
    // Only the JPEG fixtures carry a preview, so the other formats must decode the photo itself at
    // every width.
    spec.exif_thumbnail = format == PhotoFormat::Jpeg;
    const auto photo = testing_kit::make_photo(folder.path(), "photo" + extension(format), spec);

    // A JPEG's preview is a third of the stored pixels: 32 wide before it is turned upright.
    const bool swapped = orientation >= 5;
    // 300 is within the preview limit and wider than every source here, so nothing is shrunk; 40
    // forces shrinking of the wider sources; 600 is above the limit, so even a JPEG must come from
    // its own pixels.
    for (const int ask : {300, 40, 600}) {
        SCOPED_TRACE(ask);
        const bool preview = format == PhotoFormat::Jpeg && ask <= suite::PREVIEW_MAX_WIDTH;
        // The photo counts as 96 x 64 for all eight orientations, since the spec gives the size as
        // displayed. The preview does change: 32 x 21 for orientations 1 to 4, but 48 x 32 once a
        // 32 x 48 one is turned on its side.
        const int source_w = preview ? (swapped ? 48 : 32) : 96;
        const int source_h = preview ? (swapped ? 32 : 21) : 64;
        const int expected_w = std::min(ask, source_w);
        // Multiplying before dividing keeps the precision, and the integer division rounds down:
        // asking 40 of 96 x 64 gives 64 * 40 / 96 = 26. A source no wider than the ask keeps its
        // height, so the 32 x 21 preview stays 32 x 21.
        const int expected_h = source_w > ask ? source_h * ask / source_w : source_h;
        const auto thumbnail = suite::generate_thumbnail(photo.string(), ask);
        ASSERT_TRUE(thumbnail.has_value());
        // Comparing two booleans checks both directions: the preview must be used where it is
        // expected and must not be used anywhere else.
        EXPECT_EQ(thumbnail->strategy == ThumbnailStrategy::embedded_preview, preview);
        const auto image = decode(*thumbnail);
        EXPECT_EQ(std::pair(image.width(), image.height()), std::pair(expected_w, expected_h));
        // The decoded image proves the real pixel size; this proves that the size reported beside
        // the bytes agrees with it.
        EXPECT_EQ(std::pair(thumbnail->width, thumbnail->height), std::pair(expected_w, expected_h));
        // Size alone cannot tell a correct turn from a mirrored or upside-down one, as those have
        // the same width and height. The marker's corner can.
        EXPECT_EQ(testing_kit::find_marker(image), Quadrant::TopLeft);
    }
}

std::vector<OrientationCase> orientation_cases()
{
    std::vector<OrientationCase> cases;
    for (const auto format : {PhotoFormat::Jpeg, PhotoFormat::Png, PhotoFormat::Tiff, PhotoFormat::Heic}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            cases.push_back({format, orientation});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, UprightThumbnails, ::testing::ValuesIn(orientation_cases()),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the dot has to go: ".jpg" with orientation 6 becomes
                             // "jpg_6". Format and number together keep each name unique.
                             return extension(info.param.format).substr(1) + "_" +
                                    std::to_string(info.param.orientation);
                         });

TEST_F(ThumbnailGenerator, LargeJpegUsesItsPreviewForSmallWidthsAndAReducedDecodeForLargeOnes)
{
    PhotoSpec spec;
    spec.width = 4000;
    spec.height = 3000;
    const auto photo = testing_kit::make_photo(folder.path(), "big.jpg", spec);
    // The preview has the photo's 4:3 shape, which it needs in order to be accepted; a later test
    // shows one of another shape being passed over.
    put_preview(photo, folder.path(), 160, 120);

    const auto small = suite::generate_thumbnail(photo.string(), 300);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->strategy, ThumbnailStrategy::embedded_preview);
    // The preview is narrower than the 300 asked for, yet it is used as it is: it is neither
    // enlarged nor given up for the much larger photo.
    EXPECT_EQ(std::pair(small->width, small->height), std::pair(160, 120));

    const auto large = suite::generate_thumbnail(photo.string(), 600);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->strategy, ThumbnailStrategy::reduced_jpeg);
    EXPECT_EQ(std::pair(large->width, large->height), std::pair(600, 450));
    EXPECT_EQ(testing_kit::find_marker(decode(*large)), Quadrant::TopLeft);

    // Just above the preview limit the photo itself is decoded, to the exact width.
    const auto wider = suite::generate_thumbnail(photo.string(), 401);
    ASSERT_TRUE(wider.has_value());
    EXPECT_EQ(wider->strategy, ThumbnailStrategy::reduced_jpeg);
    // The height is rounded down here too: 3000 * 401 / 4000 = 300.75 gives 300.
    EXPECT_EQ(std::pair(wider->width, wider->height), std::pair(401, 300));
}

// The asked width is the only limit, and the height follows from the proportions. None of these
// fixtures asks for a preview, so the strategy column tells apart the two ways of decoding the
// photo itself.
TEST_F(ThumbnailGenerator, SizesFollowTheWidthOnlyAndNeverEnlarge)
{
    struct Case {
        std::string name;
        PhotoFormat format;
        int width;
        int height;
        int ask;
        int expected_width;
        int expected_height;
        ThumbnailStrategy strategy;
    };
    // The rows in turn: 375 * 300 / 500 = 225; a 200 wide picture stays 200 when 300 is asked; 10
    // * 300 / 10000 = 0.3 is raised to 1, as an image needs at least one row; 400 * 30 / 40 = 300
    // shows that height is not capped. The panorama is a JPEG but is still expected to be decoded
    // in full.
    const std::vector<Case> cases{
        {"no_preview.jpg", PhotoFormat::Jpeg, 500, 375, 300, 300, 225, ThumbnailStrategy::reduced_jpeg},
        {"narrow.png", PhotoFormat::Png, 200, 100, 300, 200, 100, ThumbnailStrategy::full_decode},
        {"panorama.jpg", PhotoFormat::Jpeg, 10000, 10, 300, 300, 1, ThumbnailStrategy::full_decode},
        {"tall.tif", PhotoFormat::Tiff, 40, 400, 30, 30, 300, ThumbnailStrategy::full_decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoSpec spec;
        spec.format = c.format;
        spec.width = c.width;
        spec.height = c.height;
        const auto photo = testing_kit::make_photo(folder.path(), c.name, spec);
        const auto thumbnail = suite::generate_thumbnail(photo.string(), c.ask);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_EQ(thumbnail->strategy, c.strategy);
        const auto image = decode(*thumbnail);
        EXPECT_EQ(std::pair(image.width(), image.height()), std::pair(c.expected_width, c.expected_height));
    }
}

// Each source has an alpha channel, a palette, 16-bit samples or plain grey. The thumbnail must
// keep grey as one band and colour as three, whatever else the source carried.
TEST_F(ThumbnailGenerator, ModesTheEncoderCannotTakeBecomeEightBitGreyOrRgb)
{
    struct Case {
        std::string name;
        PhotoSpec spec;
        int bands;
    };
    const auto spec = [](PhotoFormat format, PixelLayout layout, int bits, bool palette) {
        PhotoSpec s;
        s.format = format;
        s.layout = layout;
        s.bit_depth = bits;
        s.palette = palette;
        return s;
    };
    const std::vector<Case> cases{
        {"rgba.png", spec(PhotoFormat::Png, PixelLayout::RgbAlpha, 8, false), 3},
        {"palette.png", spec(PhotoFormat::Png, PixelLayout::Rgb, 8, true), 3},
        {"grey_alpha.png", spec(PhotoFormat::Png, PixelLayout::GreyAlpha, 8, false), 1},
        {"grey.png", spec(PhotoFormat::Png, PixelLayout::Grey, 8, false), 1},
        {"rgb16.tif", spec(PhotoFormat::Tiff, PixelLayout::Rgb, 16, false), 3},
        {"grey16.png", spec(PhotoFormat::Png, PixelLayout::Grey, 16, false), 1},
        {"rgba16.tif", spec(PhotoFormat::Tiff, PixelLayout::RgbAlpha, 16, false), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = testing_kit::make_photo(folder.path(), c.name, c.spec);
        const auto thumbnail = suite::generate_thumbnail(photo.string(), 300);
        ASSERT_TRUE(thumbnail.has_value());
        const auto image = decode(*thumbnail);
        // Alpha must be gone, so four bands become three and two become one, while a palette's
        // single index band expands to three. Grey must stay at one band rather than being widened
        // to RGB.
        EXPECT_EQ(image.bands(), c.bands);
        EXPECT_EQ(image.format(), VIPS_FORMAT_UCHAR);
        // The marker must still be found, which shows that dropping alpha or narrowing 16 bits to
        // 8 kept the picture recognisable.
        EXPECT_EQ(testing_kit::find_marker(image), Quadrant::TopLeft);
    }
}

TEST_F(ThumbnailGenerator, DamagedOrMissingFilesGiveNothing)
{
    const fs::path text = folder.path() / "notes.jpg";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the generator opens it.
    std::ofstream{text} << "not an image at all";
    EXPECT_FALSE(suite::generate_thumbnail(text.string(), 300).has_value());
    EXPECT_FALSE(suite::generate_thumbnail((folder.path() / "missing.jpg").string(), 300).has_value());
    const auto photo = testing_kit::make_photo(folder.path(), "fine.jpg");
    // The photo is good here, so it is the width of 0 alone that must be refused.
    EXPECT_FALSE(suite::generate_thumbnail(photo.string(), 0).has_value());
}

TEST_F(ThumbnailGenerator, TruncatedJpegIsRefusedUnlessAskedButItsIntactPreviewServes)
{
    // Noise makes the picture data long, so the cut falls well inside it; the preview sits in
    // the EXIF block at the start.
    const fs::path noisy = folder.path() / "noisy.jpg";
    // A lambda rather than one image, so that each call makes a new noise image and the three
    // bands differ from one another. The cast clips the values to 0 to 255.
    const auto noise = [] { return vips::VImage::gaussnoise(1600, 1200).cast(VIPS_FORMAT_UCHAR); };
    noise().bandjoin({noise(), noise()}).jpegsave(noisy.c_str(), vips::VImage::option()->set("strip", true));
    // This must come before the cut, because exiftool has to rewrite a whole file. 64 x 48 has the
    // same 4:3 shape as 1600 x 1200.
    put_preview(noisy, folder.path(), 64, 48);
    fs::resize_file(noisy, fs::file_size(noisy) / 2);

    // 600 is above the preview limit, so the cut picture data is needed and, by default, refused.
    EXPECT_FALSE(suite::generate_thumbnail(noisy.string(), 600).has_value());
    const auto accepted = suite::generate_thumbnail(noisy.string(), 600, suite::ThumbnailOptions{.accept_truncated = true});
    ASSERT_TRUE(accepted.has_value());
    // The thumbnail keeps the full asked width although half of the file is gone.
    EXPECT_EQ(accepted->width, 600);
    // No option is given here: at 300 the preview is enough, so the missing half of the photo does
    // not matter.
    const auto preview = suite::generate_thumbnail(noisy.string(), 300);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->strategy, ThumbnailStrategy::embedded_preview);
}

TEST_F(ThumbnailGenerator, OrientationIsReadFromTheHeaderAndHeifCountsAsUpright)
{
    PhotoSpec spec;
    spec.orientation = 6;
    EXPECT_EQ(suite::get_orientation(testing_kit::make_photo(folder.path(), "six.jpg", spec).string()), 6);
    spec.format = PhotoFormat::Tiff;
    EXPECT_EQ(suite::get_orientation(testing_kit::make_photo(folder.path(), "six.tif", spec).string()), 6);
    if (testing_kit::heic_encoding_available()) {
        spec.format = PhotoFormat::Heic;
        // The file is made with orientation 6 but must report 1, because HEIF decoding already
        // applies the stored rotation. Reporting 6 would make a caller turn the picture a second
        // time.
        EXPECT_EQ(suite::get_orientation(testing_kit::make_photo(folder.path(), "six.heic", spec).string()), 1);
    }
    // A file that cannot be read counts as upright, so callers get a usable orientation rather
    // than an error.
    EXPECT_EQ(suite::get_orientation((folder.path() / "missing.jpg").string()), 1);
}

// Several files are copied under extensions that do not match their content. Size and strategy
// must follow the content, so the same file gives the same result under either name.
TEST_F(ThumbnailGenerator, RealFilesGiveTheirOwnPictureWhateverTheirName)
{
    struct Case {
        std::string file;
        std::string name;  // the name the file is given here
        int width;
        std::pair<int, int> expected;
        ThumbnailStrategy strategy;
    };
    const std::vector<Case> cases{
        // No EXIF thumbnail: the leftover JFIF after the photo's end is not taken.
        {"jpeg-with-trailing-jfif.jpg", "trailing.jpg", 300, {60, 60}, ThumbnailStrategy::reduced_jpeg},
        {"bigtiff.tif", "big.tif", 300, {64, 64}, ThumbnailStrategy::full_decode},
        {"bigtiff.tif", "big.jpg", 300, {64, 64}, ThumbnailStrategy::full_decode},
        // Its own HEIF thumbnail points past the end of the file: the main image serves, upright.
        {"phone-heic-broken-preview.heic", "broken.heic", 300, {300, 138}, ThumbnailStrategy::full_decode},
        {"phone-heic-broken-preview.heic", "broken.jpg", 300, {300, 138}, ThumbnailStrategy::full_decode},
        // Its own 320 x 240 HEIF thumbnail serves up to its width.
        {"phone-heic-with-gps.heic", "gps.heic", 300, {300, 225}, ThumbnailStrategy::embedded_preview},
        {"phone-heic-with-gps.heic", "gps.jpg", 300, {300, 225}, ThumbnailStrategy::embedded_preview},
        {"phone-heic-with-gps.heic", "gps.tif", 600, {600, 450}, ThumbnailStrategy::full_decode},
        {"thermal-camera-own-gps.jpg", "thermal.heic", 600, {480, 640}, ThumbnailStrategy::reduced_jpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = testing_kit::copy_real_file(c.file, folder.path(), c.name);
        // Starting from a value other than none proves that a successful call resets the failure,
        // instead of leaving the caller's variable untouched.
        suite::ThumbnailFailure failure = suite::ThumbnailFailure::damaged;
        const auto thumbnail = suite::generate_thumbnail(file.string(), c.width, {}, &failure);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_EQ(failure, suite::ThumbnailFailure::none);
        // The 320 x 240 preview at 300 gives 240 * 300 / 320 = 225. The thermal photo is only 480
        // wide, so asking for 600 leaves it at 480 x 640.
        EXPECT_EQ(std::pair(thumbnail->width, thumbnail->height), c.expected);
        EXPECT_EQ(thumbnail->strategy, c.strategy);
    }
}

TEST_F(ThumbnailGenerator, CmykPhotosBecomeSrgbThroughTheirOwnProfile)
{
    const fs::path file = testing_kit::real_file("cmyk-with-print-profile.jpg");
    const auto thumbnail = suite::generate_thumbnail(file.string(), 600);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->strategy, ThumbnailStrategy::reduced_jpeg);
    const vips::VImage image = decode(*thumbnail);
    EXPECT_EQ(image.bands(), 3);
    EXPECT_EQ(image.interpretation(), VIPS_INTERPRETATION_sRGB);
    // libvips' own import through the embedded profile gives the same colours.
    const vips::VImage reference = vips::VImage::new_from_file(file.c_str())
                                       .icc_transform("srgb", vips::VImage::option()->set("embedded", true))
                                       .cast(VIPS_FORMAT_UCHAR);
    // The mean absolute difference may reach 4 of 255 levels, which leaves room for JPEG loss. The
    // reference is not resized, so the comparison needs a thumbnail of the photo's own size for
    // the pixels to line up.
    EXPECT_LT((image.cast(VIPS_FORMAT_FLOAT) - reference.cast(VIPS_FORMAT_FLOAT)).abs().avg(), 4.0);
}

TEST_F(ThumbnailGenerator, APreviewOfAnotherAspectIsPassedOver)
{
    // The photo is 2:1 and the preview put into it below is 1:1. At a width of 300 a preview of
    // the right shape would have served, so its shape is the only reason to decode the photo.
    const auto photo = testing_kit::make_photo(folder.path(), "wide.jpg", {.width = 96, .height = 48});
    put_preview(photo, folder.path(), 40, 40);
    const auto thumbnail = suite::generate_thumbnail(photo.string(), 300);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->strategy, ThumbnailStrategy::reduced_jpeg);
    EXPECT_EQ(std::pair(thumbnail->width, thumbnail->height), std::pair(96, 48));
    EXPECT_EQ(testing_kit::find_marker(decode(*thumbnail)), Quadrant::TopLeft);
}

// Returns the bytes of a JPEG of the given size filled with one colour.
std::string solid_jpeg(int width, int height, std::vector<double> colour)
{
    // jpegsave_buffer hands the caller a reference to the blob, so the bytes are copied out with
    // their explicit length, as JPEG data contains zero bytes, and the reference is released only
    // after that.
    VipsBlob* blob = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
                         .new_from_image(colour)
                         .cast(VIPS_FORMAT_UCHAR)
                         .jpegsave_buffer(vips::VImage::option()->set("strip", true));
    const auto* area = reinterpret_cast<VipsArea*>(blob);
    std::string bytes{static_cast<const char*>(area->data), area->length};
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// Returns a little-endian number of `size` bytes.
std::string little_endian(std::uint32_t value, int size)
{
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        // The lowest byte goes first: 0xB002 with size 2 gives the bytes 02 B0.
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Returns the photo with an MPF index (an APP2 segment after its start) naming `preview`, which
// is stored after the photo's end, as cameras do.
std::string with_mpf_preview(const std::string& photo, const std::string& preview)
{
    // The index: a TIFF header, one directory with the MP entry tag, then two 16-byte entries.
    constexpr std::uint32_t entries_at = 8 + 2 + 12 + 4;
    // These fields add up to 26 bytes, which is entries_at: 8 of header, 2 for the entry count, 12
    // for the one entry and 4 for the offset of a next directory, where 0 means none. The value 32
    // is the length of the two entries that follow.
    std::string index = "II\x2A"s + '\0' + little_endian(8, 4) + little_endian(1, 2) + little_endian(0xB002, 2) +
                        little_endian(7, 2) + little_endian(32, 4) + little_endian(entries_at, 4) + little_endian(0, 4);
    const std::string payload_head = "MPF"s + '\0';
    // The two entries are not appended yet, so their 32 bytes are added by hand: 2 + 2 + 4 + 26 +
    // 32 = 66. The preview's position depends on this size, so it must be known before the entries
    // are written.
    const std::size_t segment_bytes = 2 + 2 + payload_head.size() + index.size() + 32;
    const std::size_t base = 2 + 2 + 2 + payload_head.size();  // where the TIFF header sits in the file
    // The start marker, the new segment and the rest of the photo come before the preview, so it
    // begins at photo.size() + 66.
    const std::size_t preview_at = 2 + segment_bytes + (photo.size() - 2);
    index += little_endian(0x20030000, 4) + little_endian(static_cast<std::uint32_t>(photo.size()), 4) +
             little_endian(0, 4) + little_endian(0, 4);
    // MPF offsets count from the index's TIFF header and not from the start of the file, so base,
    // which is 10, is subtracted: the stored offset is photo.size() + 56.
    index += little_endian(0x00010001, 4) + little_endian(static_cast<std::uint32_t>(preview.size()), 4) +
             little_endian(static_cast<std::uint32_t>(preview_at - base), 4) + little_endian(0, 4);
    // A JPEG segment's length counts its own two bytes but not the marker: 2 + 4 + 58 = 64, two
    // less than segment_bytes. Changing the index's layout means keeping both in step.
    const std::size_t length = 2 + payload_head.size() + index.size();
    // JPEG lengths are stored high byte first, unlike the little-endian index inside the segment,
    // so 64 is written as 00 40.
    std::string segment = "\xFF\xE2"s + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload_head + index;
    // The first two bytes are the start-of-image marker, which has to stay in front; the segment
    // goes right behind it and the preview after the photo's last byte.
    return photo.substr(0, 2) + segment + photo.substr(2) + preview;
}

TEST_F(ThumbnailGenerator, AnMpfPreviewAfterThePhotoIsTakenFromItsIndex)
{
    // The photo is pure blue and the previews pure red, so the mean red of the thumbnail tells
    // which of the two it was made from.
    const std::string photo = solid_jpeg(96, 64, {0.0, 0.0, 255.0});
    const struct {
        std::string name;
        std::string preview;
        ThumbnailStrategy strategy;
        double red;  // the thumbnail's mean red
    } cases[] = {
        {"mpf.jpg", solid_jpeg(48, 32, {255.0, 0.0, 0.0}), ThumbnailStrategy::embedded_preview, 255.0},
        {"mpf_square.jpg", solid_jpeg(32, 32, {255.0, 0.0, 0.0}), ThumbnailStrategy::reduced_jpeg, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / c.name;
        std::ofstream{file, std::ios::binary} << with_mpf_preview(photo, c.preview);
        const auto thumbnail = suite::generate_thumbnail(file.string(), 40);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_EQ(thumbnail->strategy, c.strategy);
        // Both sources give the same size, as 32 * 40 / 48 and 64 * 40 / 96 both round down to 26.
        // Only the strategy and the colour can tell them apart.
        EXPECT_EQ(std::pair(thumbnail->width, thumbnail->height), std::pair(40, 26));
        EXPECT_NEAR(decode(*thumbnail).extract_band(0).avg(), c.red, 8.0);
    }
}

} // namespace

namespace {

// Several widths of one photo at once, read once, give what each width gives alone: the same
// sizes and ways, and the same failures, in the asked order; the same bytes, but for a JPEG's
// narrower width that was reduced from its widest one's decode (a finer scale than its own), whose
// picture only comes close.
TEST_F(ThumbnailGenerator, SeveralWidthsAtOnceGiveWhatEachGivesAlone)
{
    struct Case {
        std::string name;
        fs::path file;
        std::vector<int> widths;
        std::vector<int> from_widest{};  // widths whose bytes may differ from their own decode's
    };
    PhotoSpec small;
    small.width = 500;
    small.height = 375;
    small.orientation = 6;
    PhotoSpec shared;
    shared.width = 800;
    shared.height = 600;
    PhotoSpec previewed;
    previewed.width = 1600;
    previewed.height = 1200;
    previewed.exif_thumbnail = true;
    previewed.orientation = 3;
    // A picture with detail at every scale, so decodes at 1/4 and 1/2 differ, stored on its side.
    const fs::path large = folder.path() / "large.jpg";
    // The fixed seed makes the same picture on every run. Enlarging 600 x 450 noise four times
    // gives 2400 x 1800 stored pixels, shown 1800 wide once turned: 300 is a sixth of that and
    // allows a 1/4 decode, 600 is a third and allows only 1/2.
    vips::VImage picture =
        vips::VImage::gaussnoise(600, 450, vips::VImage::option()->set("sigma", 40.0)->set("mean", 110.0)->set("seed", 7))
            .resize(4.0)
            .cast(VIPS_FORMAT_UCHAR)
            .copy();
    // The orientation is set as metadata only, without moving pixels; jpegsave then writes it into
    // the file.
    picture.set(VIPS_META_ORIENTATION, 6);
    picture.jpegsave(large.c_str());
    PhotoSpec png;
    png.format = PhotoFormat::Png;
    png.width = 900;
    png.height = 500;
    png.orientation = 8;
    const fs::path damaged = folder.path() / "damaged.jpg";
    // The file starts with the bytes of a JPEG, so it passes for one by its signature and fails
    // only when it is decoded.
    std::ofstream{damaged, std::ios::binary} << "\xFF\xD8\xFF\xE0 not a photo";
    // The PNG row checks that a width of 0 fails in its own slot without stopping the others, and
    // that a width asked twice is answered in both places.
    const std::vector<Case> cases{
        {"small turned, no resize", testing_kit::make_photo(folder.path(), "small.jpg", small), {300, 600}},
        {"one decode for both", testing_kit::make_photo(folder.path(), "shared.jpg", shared), {300, 600}},
        {"preview and reduced decode", testing_kit::make_photo(folder.path(), "preview.jpg", previewed), {300, 600}},
        // Alone, 300 decodes at 1/4 and 600 at 1/2; together both come from the 1/2 decode.
        {"narrower from the widest's decode", large, {300, 600}, {300}},
        {"png, a width twice and a bad one", testing_kit::make_photo(folder.path(), "p.png", png), {600, 0, 300, 600}},
        {"heic", testing_kit::copy_real_file("phone-heic-with-gps.heic", folder.path(), "gps.heic"), {300, 600}},
        {"damaged", damaged, {300, 600}},
        {"missing", folder.path() / "missing.jpg", {300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<suite::ThumbnailFailure> failures;
        const auto together = suite::generate_thumbnails(c.file.string(), c.widths, {}, &failures);
        // Both lists must have one slot per width, even for a file that cannot be read, because
        // the loop below indexes them by the position of the width.
        ASSERT_EQ(together.size(), c.widths.size());
        ASSERT_EQ(failures.size(), c.widths.size());
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            suite::ThumbnailFailure alone_failure = suite::ThumbnailFailure::none;
            const auto alone = suite::generate_thumbnail(c.file.string(), c.widths[i], {}, &alone_failure);
            EXPECT_EQ(failures[i], alone_failure) << c.widths[i];
            // This has to be fatal: the checks below dereference both results, and after it a
            // single test of alone covers the two.
            ASSERT_EQ(together[i].has_value(), alone.has_value()) << c.widths[i];
            if (!alone) {
                continue;
            }
            EXPECT_EQ(together[i]->width, alone->width);
            EXPECT_EQ(together[i]->height, alone->height);
            EXPECT_EQ(together[i]->strategy, alone->strategy);
            // Widths not listed in from_widest must match byte for byte, so sharing one read of
            // the file may not change their result at all.
            if (std::ranges::find(c.from_widest, c.widths[i]) == c.from_widest.end()) {
                EXPECT_EQ(together[i]->jpeg, alone->jpeg) << c.widths[i];
                continue;
            }
            const vips::VImage difference = (decode(*together[i]) - decode(*alone)).abs();
            // The same picture mirrored differs by about 19 levels.
            EXPECT_LT(difference.avg(), 10.0) << c.widths[i];
            // The bytes must differ here. Equal ones would mean that the narrower width had its
            // own decode after all, and the case would no longer exercise the shared one.
            EXPECT_TRUE(together[i]->jpeg != alone->jpeg) << c.widths[i];
        }
    }
}

} // namespace
