// The image checker program over real damaged and sound photos and synthetic raw camera files.

#include "vistaro/image_check/image_checker.hpp"

#include "platform/base64.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/raw_file.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <filesystem>
#include <string>
#include <vector>

namespace vistaro {
namespace {

namespace fs = std::filesystem;
using testing_kit::PhotoSpec;

// The built program itself, so these tests cover the process start, its arguments and the answer
// line as well as the decoding.
const fs::path CHECKER = fs::path{SUITE_BINARY_DIR} / "bin" / IMAGE_CHECK_PROGRAM;

// Writes `source` cut to its first `keep` bytes as `name` beside it.
fs::path cut_copy(const fs::path& source, const std::string& name, double keep)
{
    // `keep` is a share of the whole, not a byte count: 0.5 of 1001 bytes keeps 500, because the
    // cast drops the fraction.
    const std::string bytes = testing_kit::read_file(source);
    return testing_kit::write_file(source.parent_path() / name,
                                   std::string_view{bytes}.substr(0, static_cast<std::size_t>(bytes.size() * keep)));
}

// Returns the size of a base64 JPEG.
std::pair<int, int> jpeg_size(const std::string& b64)
{
    const auto bytes = platform::decode_base64(b64);
    EXPECT_TRUE(bytes.has_value());
    // The image reads from `bytes` without copying them, so they must stay alive as long as it
    // does; only the two sizes leave the function.
    const vips::VImage image = vips::VImage::new_from_buffer(*bytes, "");
    return {image.width(), image.height()};
}

// A folder of sound and damaged photos of every kind the scan takes.
class ImageCheckerTest : public ::testing::Test {
protected:
    // Runs before each test, so every test gets its own freshly written files.
    void SetUp() override
    {
        testing_kit::start_vips();
        const fs::path& dir = folder_.path();
        // The analysis test expects exactly this size, and the preview test its reduction to 160 x
        // 120.
        sound_jpeg_ = testing_kit::make_photo(dir, "sound.jpg", PhotoSpec{.width = 640, .height = 480});
        // Half the file keeps the header but loses pixel data: the size can still be read while a
        // strict decode fails.
        truncated_jpeg_ = cut_copy(sound_jpeg_, "truncated.jpg", 0.5);
        empty_jpeg_ = testing_kit::write_file(dir / "empty.jpg", "");
        sound_png_ = testing_kit::make_photo(dir, "sound.png", PhotoSpec{.format = testing_kit::PhotoFormat::Png});
        // The embedded picture differs in size from the sensor; the preview test shrinks its 320 x
        // 240 to 160 x 120.
        sound_raw_ = testing_kit::make_raw_file(dir, "camera.NEF",
                                                testing_kit::RawSpec{.sensor_width = 400, .sensor_height = 300,
                                                                     .previews = {{320, 240}}});
        // Made without embedded pictures, so the sensor data are the image data that the cut below
        // breaks.
        const fs::path sensor_only = testing_kit::make_raw_file(dir, "sensor.dng", testing_kit::RawSpec{
                                                                                         .sensor_width = 600,
                                                                                         .sensor_height = 400});
        truncated_raw_ = cut_copy(sensor_only, "truncated.dng", 0.5);
        deep_raw_ = testing_kit::make_raw_file(dir, "deep.dng", testing_kit::RawSpec{.sensor_width = 300,
                                                                                     .sensor_height = 200,
                                                                                     .sensor_bits = 16});
        // Compressed sensor data that libvips cannot decode, in a file whose structure is sound:
        // it passes only if raw files are kept away from the image library.
        packed_raw_ = testing_kit::make_raw_file(dir, "packed.nef", testing_kit::RawSpec{.sensor_width = 400,
                                                                                         .sensor_height = 300,
                                                                                         .previews = {{160, 120}},
                                                                                         .sensor_bits = 16,
                                                                                         .compressed = true});
        truncated_packed_raw_ = cut_copy(packed_raw_, "truncated.ARW", 0.5);
        // Stopped by the size test, before the file type or exiv2 comes into play.
        empty_raw_ = testing_kit::write_file(dir / "empty.cr2", "");
    }

    testing_kit::TempFolder folder_;
    ImageChecker checker_{CHECKER};
    fs::path sound_jpeg_, truncated_jpeg_, empty_jpeg_, sound_png_, sound_raw_, truncated_raw_, empty_raw_;
    fs::path deep_raw_, packed_raw_, truncated_packed_raw_;
};

TEST_F(ImageCheckerTest, ScanFailsDataThatEndEarlyAndJudgesRawFilesByTheirStructure)
{
    // The JPEG and PNG rows depend on the strict decode of scan mode, the raw rows on the
    // directory ranges and the size test.
    const struct {
        fs::path file;
        CheckOutcome scan;
    } cases[] = {
        {sound_jpeg_, CheckOutcome::passed},    {truncated_jpeg_, CheckOutcome::failed},
        {empty_jpeg_, CheckOutcome::failed},    {sound_png_, CheckOutcome::passed},
        {sound_raw_, CheckOutcome::passed},     {truncated_raw_, CheckOutcome::failed},
        {empty_raw_, CheckOutcome::failed},     {deep_raw_, CheckOutcome::passed},
        {packed_raw_, CheckOutcome::passed},    {truncated_packed_raw_, CheckOutcome::failed},
    };
    // The maker-compressed mosaic is data libvips refuses: a sound raw file all the same.
    EXPECT_THROW((void)vips::VImage::new_from_file(packed_raw_.c_str()).avg(), vips::VError);
    for (const auto& c : cases) {
        const CheckVerdict verdict = checker_.check(c.file.string(), CheckMode::scan);
        EXPECT_EQ(verdict.outcome, c.scan) << c.file << ": " << verdict.error;
        // Ties the text to the outcome both ways: a passed file has no error, and every other file
        // here must explain itself.
        EXPECT_EQ(verdict.error.empty(), c.scan == CheckOutcome::passed) << c.file;
    }
}

TEST_F(ImageCheckerTest, AnalysisDecodesTolerantlyAndRecordsTheFilesOwnWarnings)
{
    // Analysis tolerates missing data, so the cut file passes and its damage shows only in the
    // warnings.
    const CheckVerdict damaged = checker_.check(truncated_jpeg_.string(), CheckMode::analysis);
    EXPECT_EQ(damaged.outcome, CheckOutcome::passed);
    ASSERT_FALSE(damaged.warnings.empty());
    // The size comes from the header, so it is the full one although half the file is gone.
    EXPECT_EQ(damaged.width, 640);
    EXPECT_EQ(damaged.height, 480);

    // Checked right after the damaged file: a warning here would mean that one check leaks into
    // the next.
    const CheckVerdict sound = checker_.check(sound_jpeg_.string(), CheckMode::analysis);
    EXPECT_EQ(sound.outcome, CheckOutcome::passed);
    EXPECT_TRUE(sound.warnings.empty());
}

TEST_F(ImageCheckerTest, VerdictsDoNotChangeAfterThumbnailWorkOrWhileOtherDamagedFilesDecode)
{
    std::vector<std::string> files;
    // Six rounds of four files give 24 checks, with sound and damaged files alternating so that
    // parallel checks mix them.
    for (int i = 0; i < 6; ++i) {
        files.push_back(sound_jpeg_.string());
        files.push_back(truncated_jpeg_.string());
        files.push_back(sound_raw_.string());
        files.push_back(truncated_raw_.string());
    }
    // The baseline: the same files checked one after another, before any thumbnail work in this
    // process.
    std::vector<CheckVerdict> alone;
    for (const auto& file : files) {
        alone.push_back(checker_.check(file, CheckMode::scan));
    }
    // Thumbnail work in this process that lets truncated data decode changes nothing.
    ASSERT_TRUE(suite::generate_thumbnail(truncated_jpeg_.string(), 300, {.accept_truncated = true}).has_value());
    const std::vector<CheckVerdict> together = checker_.check_all(files, CheckMode::scan, 8);
    // Stops the test on a mismatch, because the loop below indexes both lists by the position in
    // `files`.
    ASSERT_EQ(together.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(together[i].outcome, alone[i].outcome) << files[i];
        // Scan answers carry no warnings, so both lists are empty here; the analysis run below is
        // the one that tells files apart by their warnings.
        EXPECT_EQ(together[i].warnings, alone[i].warnings) << files[i];
    }
    const std::vector<CheckVerdict> analysed = checker_.check_all(files, CheckMode::analysis, 8);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Only the cut JPEG may warn. The cut raw file fails by its structure and never reaches
        // the decoder that reports warnings.
        EXPECT_EQ(analysed[i].warnings.empty(), files[i] != truncated_jpeg_.string()) << files[i];
    }
}

TEST_F(ImageCheckerTest, PreviewsKeepTheirBoundsAndEveryPixelFormat)
{
    const fs::path& dir = folder_.path();
    // Expected sizes follow the smaller of 160 / width and 160 / height: 4000 x 3000 gives 0.04
    // and so 160 x 120, and 320 x 200 gives 0.5 and so 160 x 100. Pictures already within 160 on
    // both sides, such as 100 x 50, keep their size.
    const struct {
        fs::path file;
        std::pair<int, int> size;
    } cases[] = {
        {testing_kit::make_photo(dir, "large.jpg", PhotoSpec{.width = 4000, .height = 3000, .marker = false}), {160, 120}},
        {testing_kit::make_photo(dir, "small.jpg", PhotoSpec{.width = 100, .height = 50}), {100, 50}},
        {testing_kit::make_photo(dir, "deep.png", PhotoSpec{.format = testing_kit::PhotoFormat::Png, .width = 320,
                                                             .height = 200, .bit_depth = 16}),
         {160, 100}},
        {testing_kit::make_photo(dir, "grey-alpha.png", PhotoSpec{.format = testing_kit::PhotoFormat::Png,
                                                                  .layout = testing_kit::PixelLayout::GreyAlpha}),
         {64, 48}},
        {testing_kit::make_photo(dir, "palette.png", PhotoSpec{.format = testing_kit::PhotoFormat::Png, .palette = true}),
         {64, 48}},
        {sound_raw_, {160, 120}},
        {truncated_jpeg_, {160, 120}},
    };
    for (const auto& c : cases) {
        const CheckVerdict verdict = checker_.check(c.file.string(), CheckMode::preview);
        // Must stop the test when there is no picture, since the next line dereferences it.
        ASSERT_TRUE(verdict.jpeg_b64.has_value()) << c.file << ": " << verdict.error;
        EXPECT_EQ(jpeg_size(*verdict.jpeg_b64), c.size) << c.file;
    }
    // A raw file without an embedded picture has no preview, and that is no failure.
    const fs::path bare = testing_kit::make_raw_file(dir, "bare.arw");
    // The search through the embedded pictures finds none and leaves the JPEG null, while the
    // verdict set by the structure stays passed.
    const CheckVerdict bare_verdict = checker_.check(bare.string(), CheckMode::preview);
    EXPECT_EQ(bare_verdict.outcome, CheckOutcome::passed);
    EXPECT_FALSE(bare_verdict.jpeg_b64.has_value());
    // Thumbnail mode turns raw files away before their structure is read, so even a sound one is
    // refused.
    EXPECT_EQ(checker_.check(sound_raw_.string(), CheckMode::thumbnail).outcome, CheckOutcome::refused);
}

// Writes an executable stand-in for the checker program running `body` (a shell script file,
// started by its argument vector like the real checker).
fs::path stand_in(const fs::path& dir, const std::string& body)
{
    return testing_kit::write_file(dir / "stand-in", "#!/bin/sh\n" + body + "\n", 0755);
}

TEST_F(ImageCheckerTest, ATimeOutGivesNoVerdictAndACrashIsAFailedDecode)
{
    // exec puts sleep in the shell's place, leaving one process to kill; its 600 s are far beyond
    // the 200 ms limit, so the time-out decides.
    const ImageChecker stuck{stand_in(folder_.path(), "exec sleep 600"), std::chrono::milliseconds{200}};
    const CheckVerdict timed_out = stuck.check(sound_jpeg_.string(), CheckMode::scan);
    EXPECT_EQ(timed_out.outcome, CheckOutcome::no_verdict);
    EXPECT_FALSE(timed_out.error.empty());

    const ImageChecker crashing{stand_in(folder_.path(), "kill -SEGV $$")};
    EXPECT_EQ(crashing.check(sound_jpeg_.string(), CheckMode::scan).outcome, CheckOutcome::failed);

    // A program that cannot be started says nothing about the photo, so the outcome is no_verdict
    // and not failed.
    const ImageChecker missing{folder_.path() / "no-such-checker"};
    EXPECT_EQ(missing.check(sound_jpeg_.string(), CheckMode::scan).outcome, CheckOutcome::no_verdict);
}

TEST(CheckAnswerTest, ALineThatIsNotTheCheckersAnswerIsAFailure)
{
    // Empty text does not parse at all, while [1] on the next line is valid JSON but no object;
    // both stop at the first test of the answer.
    EXPECT_EQ(read_check_answer("").outcome, CheckOutcome::failed);
    EXPECT_EQ(read_check_answer("[1]").outcome, CheckOutcome::failed);
    // The word refused must map to its own outcome instead of the failed fallback, with its text
    // passed on unchanged.
    const CheckVerdict refused = read_check_answer(R"({"verdict":"refused","error":"not a photo"})");
    EXPECT_EQ(refused.outcome, CheckOutcome::refused);
    EXPECT_EQ(refused.error, "not a photo");
}

} // namespace
} // namespace vistaro
