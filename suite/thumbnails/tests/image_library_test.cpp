// The suite's one image-library start: files that are not photos (an SVG or a PDF under a photo's
// name) and images declaring too many pixels are refused before any decode, as their own kind
// of failure; libvips' error text never outlives a failure.
#include "suite/thumbnails/image_library.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <vips/vector.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using suite::ImageRefusal;

// A 60000 x 60000 SVG: rendering it would hold a worker for many seconds.
constexpr const char* HUGE_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\">"
    "<rect width=\"60000\" height=\"60000\" fill=\"red\"/></svg>\n";

// A one-page PDF with an empty page.
constexpr const char* SMALL_PDF =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

// Writes the text to a file of the folder and returns its path.
std::string write_text(const fs::path& folder, const std::string& name, const std::string& text)
{
    const fs::path file = folder / name;
    std::ofstream{file, std::ios::binary} << text;
    return file.string();
}

// Returns the JPEG with the height and width of its frame header replaced: the header declares
// a size its data does not have.
std::string with_declared_size(std::string jpeg, int width, int height)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Returns why the image library refuses the file, or nothing when it takes it.
std::optional<ImageRefusal> refusal_of(const std::string& file)
{
    try {
        (void)suite::check_photo(file);
        return std::nullopt;
    } catch (const suite::ImageRefused& refused) {
        return refused.reason();
    }
}

class ImageLibrary : public ::testing::Test {
protected:
    void SetUp() override { suite::ensure_image_library(); }
    testing_kit::TempFolder folder;
};

TEST_F(ImageLibrary, DisguisedDocumentsAndHugeImagesAreRefusedNotCalledDamaged)
{
    const auto photo = testing_kit::make_photo(folder.path(), "fine.jpg", {.width = 64, .height = 48});
    const std::string huge = with_declared_size(testing_kit::read_file(photo), 30000, 20000);
    const struct {
        std::string name;
        std::string content;
        ImageRefusal reason;
    } cases[] = {
        {"holiday.png", HUGE_SVG, ImageRefusal::not_a_photo},
        {"scan.jpg", SMALL_PDF, ImageRefusal::not_a_photo},
        {"scan.tif", SMALL_PDF, ImageRefusal::not_a_photo},
        {"panorama.jpg", huge, ImageRefusal::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write_text(folder.path(), c.name, c.content);
        EXPECT_EQ(refusal_of(file), c.reason);
        suite::ThumbnailFailure failure = suite::ThumbnailFailure::none;
        EXPECT_FALSE(suite::generate_thumbnail(file, 300, {}, &failure).has_value());
        EXPECT_EQ(failure, suite::ThumbnailFailure::refused);
        EXPECT_THROW((void)suite::shrink_photo(file, 300), suite::ImageRefused);
    }
}

TEST_F(ImageLibrary, PhotosPassAndDamagedFilesFailAsDamaged)
{
    const auto photo = testing_kit::make_photo(folder.path(), "fine.png", {.format = testing_kit::PhotoFormat::Png});
    EXPECT_EQ(suite::check_photo(photo.string()), suite::FileType::png);
    EXPECT_EQ(suite::shrink_photo(photo.string(), 16).width(), 16);

    const std::string text = write_text(folder.path(), "notes.jpg", "just text, not a photo\n");
    const std::string missing = (folder.path() / "missing.jpg").string();
    for (const auto& file : {text, missing}) {
        SCOPED_TRACE(file);
        EXPECT_THROW((void)suite::check_photo(file), vips::VError);
        suite::ThumbnailFailure failure = suite::ThumbnailFailure::none;
        EXPECT_FALSE(suite::generate_thumbnail(file, 300, {}, &failure).has_value());
        EXPECT_EQ(failure, suite::ThumbnailFailure::damaged);
    }
}

TEST_F(ImageLibrary, ErrorTextNeverOutlivesItsFailure)
{
    const std::string text = write_text(folder.path(), "notes.png", "\x89PNG but nothing else");
    EXPECT_THROW((void)suite::shrink_photo(text, 100), vips::VError);
    EXPECT_FALSE(suite::generate_thumbnail(text, 100).has_value());
    EXPECT_STREQ(vips_error_buffer(), "");
    try {
        (void)suite::shrink_photo((folder.path() / "other.png").string(), 100);
        FAIL() << "a missing file cannot be shrunk";
    } catch (const vips::VError& error) {
        EXPECT_EQ(std::string{error.what()}.find("notes.png"), std::string::npos) << error.what();
    }
}

TEST_F(ImageLibrary, HeifWhoseOwnThumbnailIsUnreadableShrinksFromItsMainImage)
{
    const auto file = testing_kit::real_file("phone-heic-broken-preview.heic");
    const vips::VImage shrunk = suite::shrink_photo(file.string(), 300, {.height = 300});
    EXPECT_EQ(shrunk.width(), 300);
    EXPECT_EQ(shrunk.height(), 139);  // 4000 x 1848, upright from the decoder
}

// Resizes on many threads at once must not share run-time vector code: the vector-code library
// frees it without its lock, which crashed long thumbnail runs. The full stress run is
// bench_thumbnail_stress; here the library is checked to compile none, and a short burst of
// resizes on every thread makes exact sizes.
TEST_F(ImageLibrary, ResizesOnManyThreadsAtOnceUseNoRunTimeVectorCode)
{
    EXPECT_FALSE(vips_vector_isenabled());
    testing_kit::PhotoSpec spec;
    spec.width = 700;
    spec.height = 525;
    const std::string photo = testing_kit::make_photo(folder.path(), "p.jpg", spec).string();
    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    const int width = i % 2 == 0 ? 300 : 600;
                    const auto thumbnail = suite::generate_thumbnail(photo, width - t);
                    if (!thumbnail || thumbnail->width != width - t) {
                        ++wrong;
                    }
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

namespace {

// Returns the entries of the environment as they are now (their addresses).
std::vector<const char*> environment_entries()
{
    std::vector<const char*> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.push_back(*entry);
    }
    return entries;
}

// Not the fixture: the library must not have been started in this process before.
TEST(ImageLibraryStart, StartingItOnAnyThreadLeavesTheEnvironmentItWasPreparedWith)
{
    ::unsetenv("VIPSHOME");
    suite::prepare_image_library();
    ASSERT_NE(std::getenv("VIPSHOME"), nullptr);
    char** const table = environ;
    const std::vector<const char*> before = environment_entries();
    std::thread{[] { suite::ensure_image_library(); }}.join();
    EXPECT_EQ(environ, table) << "the environment's table was made anew while other threads may read it";
    EXPECT_EQ(environment_entries(), before);
}

} // namespace
