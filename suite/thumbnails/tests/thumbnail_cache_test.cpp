// Thumbnail cache entries: the shared file name, the thumbnail folder and its private fallback,
// the guarded deletion, entries made by many threads into one cache, and the wholeness of a
// thumbnail file.
#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_entry.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "suite/thumbnails/thumbnail_seal.hpp"
#include "platform/file_attribute.hpp"
#include "platform/unique_fd.hpp"
#include "testing/cut_jpeg.hpp"
#include "testing/file_io.hpp"
#include "testing/scoped_env.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(ThumbCacheKey, IsTheMd5OfThePathKeyAndWidth)
{
    // Digests computed apart from this code (Python's hashlib).
    EXPECT_EQ(suite::thumb_cache_key("/photos/a.jpg", 300), "16d6c628ae7e61285ba9304037698f34.jpg");
    // The width is part of the digest: the same photo at 600 gets a file of its own beside the one
    // at 300.
    EXPECT_EQ(suite::thumb_cache_key("/photos/a.jpg", 600), "344397ab6464bd369ea552bf13d9adb3.jpg");
    // Letter case counts, so "/Photos" and "/photos" are two different photos.
    EXPECT_EQ(suite::thumb_cache_key("/Photos/a.jpg", 300), "06fddecdb4bf50ff9f917fb240930764.jpg");
    EXPECT_EQ(suite::thumb_cache_key("/photos/Zürich/ä.jpg", 300), "92dae92ed463ab3cb08d1858c28cd34e.jpg");
    // Spellings of one path share the entry, as the one path key says.
    EXPECT_EQ(suite::thumb_cache_key("/photos//./x/../a.jpg", 300), "16d6c628ae7e61285ba9304037698f34.jpg");
}

// A thumbnail's name is 32 lowercase hexadecimal digits followed by ".jpg"; the guarded deletion
// tested further down goes by such names.
TEST(ThumbCacheKey, TellsThumbnailFileNames)
{
    EXPECT_TRUE(suite::is_thumbnail_file_name("16d6c628ae7e61285ba9304037698f34.jpg"));
    // Most of these miss the pattern in one point: capital digits, 31 digits instead of 32, the
    // suffix ".jpeg", or a last digit "g" that is not hexadecimal.
    for (const char* name : {"16D6C628AE7E61285BA9304037698F34.jpg", "16d6c628ae7e61285ba9304037698f3.jpg",
                             "16d6c628ae7e61285ba9304037698f34.jpeg", "photo.jpg", "",
                             "16d6c628ae7e61285ba9304037698f3g.jpg"}) {
        EXPECT_FALSE(suite::is_thumbnail_file_name(name)) << name;
    }
}

// Points TMPDIR at a folder of the test's own, so that the fallback is made there and not in the
// temporary folder the whole machine shares.
class ThumbnailFolder : public ::testing::Test {
protected:
    testing_kit::TempFolder temp;
    testing_kit::TempFolder data;
    testing_kit::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};  // put back before `temp` goes
};

// The data folder starts out empty, so this also shows that asking for the thumbnail folder
// creates it.
TEST_F(ThumbnailFolder, IsThumbcacheInTheDataFolder)
{
    EXPECT_EQ(suite::thumbnail_folder(data.path()), data.path() / "thumbcache");
    EXPECT_TRUE(fs::is_directory(data.path() / "thumbcache"));
}

TEST_F(ThumbnailFolder, FallsBackToAPrivateFolderOfThisUserInTheTemporaryFolder)
{
    // A regular file given as the data folder cannot hold a "thumbcache" folder, which forces the
    // fallback.
    const fs::path blocked = data.path() / "not_a_folder";
    std::ofstream{blocked} << "x";
    const fs::path fallback = temp.path() / "ortelo_thumbcache";

    EXPECT_EQ(suite::thumbnail_folder(blocked), fallback);
    struct stat info {};
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    // The lowest nine mode bits are the permissions: 0700 gives the owner full access and
    // everybody else none.
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    // An own folder left open to others is closed before use.
    ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
    EXPECT_EQ(suite::thumbnail_folder(blocked), fallback);
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);

    // A link planted in its place is never followed.
    fs::remove(fallback);
    // The link leads to a real folder of the same user, so the link itself is the only reason left
    // to refuse. With both places ruled out, the result is empty.
    fs::create_directory(temp.path() / "elsewhere");
    fs::create_directory_symlink(temp.path() / "elsewhere", fallback);
    EXPECT_FALSE(suite::thumbnail_folder(blocked).has_value());
}

TEST_F(ThumbnailFolder, DeletesOnlyThumbnailFilesInsideTheFolder)
{
    const fs::path folder = data.path() / "thumbcache";
    fs::create_directory(folder);
    const std::string name = "16d6c628ae7e61285ba9304037698f34.jpg";
    // Three files for three situations: a proper name in the folder, another name in the folder,
    // and a proper name outside it.
    for (const fs::path& file : {folder / name, folder / "keep.jpg", data.path() / name}) {
        std::ofstream{file} << "x";
    }
    EXPECT_FALSE(suite::remove_thumbnail_file(folder, folder / "keep.jpg"));
    EXPECT_FALSE(suite::remove_thumbnail_file(folder, data.path() / name));
    // This path begins with the folder but leads through ".." to the file in the data folder. Its
    // name fits the pattern, so a check of the name or of the path's beginning alone would let it
    // through.
    EXPECT_FALSE(suite::remove_thumbnail_file(folder, folder / ".." / name));
    EXPECT_TRUE(fs::exists(folder / "keep.jpg"));
    EXPECT_TRUE(fs::exists(data.path() / name));
    EXPECT_TRUE(suite::remove_thumbnail_file(folder, folder / name));
    EXPECT_FALSE(fs::exists(folder / name));
}

// Gives each test an empty photo folder and a data folder with its thumbnail folder already made.
class ThumbnailEntry : public ::testing::Test {
protected:
    void SetUp() override { testing_kit::start_vips(); }
    testing_kit::TempFolder photos;
    testing_kit::TempFolder data;
    // Must stay declared after `data`, since members are initialised in that order and this one
    // uses data.path().
    fs::path folder = *suite::thumbnail_folder(data.path());
};

TEST_F(ThumbnailEntry, WritesTheFileUnderItsKeyAndRecordsTheRow)
{
    suite::MetadataCache cache{data.path() / "imagecache.db"};
    const auto photo = testing_kit::make_photo(photos.path(), "a.jpg");
    // A doubled slash and a "." spell the same photo differently; the file name and the row below
    // must still come out as for the plain path.
    const std::string spelled = photos.path().string() + "//./a.jpg";

    const auto written = suite::make_thumbnail_entry(&cache, folder, spelled, 300);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, folder / suite::thumb_cache_key(photo.string(), 300));
    // A marker in the top left quadrant shows that the file on disk decodes and holds the picture
    // upright.
    EXPECT_EQ(testing_kit::find_marker(*written), testing_kit::Quadrant::TopLeft);
    EXPECT_EQ(cache.all_thumb_entries(),
              (std::vector<suite::ThumbEntry>{{suite::normalise_path(photo), 300, written->string()}}));

    // Made again, the file is replaced whole and no temporary file stays behind.
    ASSERT_TRUE(suite::make_thumbnail_entry(&cache, folder, photo.string(), 300).has_value());
    // Counting every file in the folder catches a leftover temporary file as well as a second
    // thumbnail.
    EXPECT_EQ(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}), 1);
    EXPECT_EQ(cache.count_thumbs(), 1);

    // A photo that does not exist yields no entry and leaves the row and the file of the other
    // photo as they were.
    EXPECT_FALSE(suite::make_thumbnail_entry(&cache, folder, (photos.path() / "gone.jpg").string(), 300));
    EXPECT_EQ(cache.count_thumbs(), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}), 1);
}

// Six threads write to the same database and folder at once; no entry may be lost, mixed up or
// turned wrongly.
TEST_F(ThumbnailEntry, ManyThreadsFillOneCache)
{
    suite::MetadataCache cache{data.path() / "imagecache.db"};
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        testing_kit::PhotoSpec spec;
        spec.width = 320;
        spec.height = 240;
        // Runs through all eight EXIF orientations: files 0 to 7 get 1 to 8, files 8 to 11 get 1
        // to 4 again. Every second file also carries an EXIF thumbnail, so photos with and without
        // one are covered.
        spec.orientation = 1 + i % 8;
        spec.exif_thumbnail = i % 2 == 0;
        files.push_back(testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg", spec).string());
    }
    std::vector<std::thread> workers;
    // The workers only count failures here; the expectation is checked once, on the test's own
    // thread.
    std::atomic<int> failures{0};
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&, w] {
            // Worker w takes files w and w + 6, for example 1 and 7, so no photo is handled twice
            // and the threads share just the cache and the folder.
            for (std::size_t i = static_cast<std::size_t>(w); i < files.size(); i += 6) {
                for (const int width : {300, 600}) {
                    const auto made = suite::make_thumbnail_entry(&cache, folder, files[i], width);
                    if (!made || testing_kit::find_marker(*made) != testing_kit::Quadrant::TopLeft) {
                        ++failures;
                    }
                }
            }
        });
    }
    // Joining comes before the counts are read, as the workers hold references to this function's
    // variables and may still be adding entries.
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 12 photos at 2 widths make 24 rows and 24 files; two photos sharing a name would leave fewer
    // files.
    EXPECT_EQ(cache.count_thumbs(), 24);
    EXPECT_EQ(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}), 24);
}

TEST(WholeJpeg, OnlyAThumbnailThatDecodesWholeIsWhole)
{
    const testing_kit::TempFolder folder;
    for (const char* photo : {"cmyk-with-print-profile.jpg", "phone-heic-with-gps.heic"}) {
        for (const int width : {300, 600, 1200}) {
            SCOPED_TRACE(std::string{photo} + " at " + std::to_string(width));
            const auto thumbnail = suite::generate_thumbnail(testing_kit::real_file(photo).string(), width);
            ASSERT_TRUE(thumbnail.has_value());
            const std::string& whole = thumbnail->jpeg;
            const std::string cut = testing_kit::cut_scan_keeping_end_marker(whole);
            // These two checks prove the sample itself: it ends with the JPEG end marker and yet
            // does not decode whole, so a test of the last two bytes alone would be fooled by it.
            ASSERT_TRUE(cut.ends_with("\xFF\xD9"));
            ASSERT_FALSE(testing_kit::decodes_whole(cut));
            struct Case {
                const char* what;
                std::string bytes;
                bool is_whole;
            };
            const std::vector<Case> cases{
                {"the thumbnail as made", whole, true},
                {"its scan cut short, the end marker written after", cut, false},
                {"cut short", whole.substr(0, whole.size() / 2), false},
                {"other data", "this is not a JPEG", false},
                {"empty", "", false},
            };
            // Each case is asked twice, from memory and from a file, and both answers must agree.
            // The file is written without a seal, so it has to be decoded.
            for (const auto& [what, bytes, is_whole] : cases) {
                EXPECT_EQ(suite::is_whole_jpeg(bytes), is_whole) << what;
                const fs::path file = testing_kit::write_file(folder.path() / "thumb.jpg", bytes);
                EXPECT_EQ(suite::is_whole_jpeg_file(file), is_whole) << what << " (file)";
            }
        }
    }
    // A path that cannot be read as a file gives false.
    EXPECT_FALSE(suite::is_whole_jpeg_file(folder.path() / "missing.jpg"));
    EXPECT_FALSE(suite::is_whole_jpeg_file(folder.path())) << "a folder";
}

// Returns whether the open file `path` bears the seal of `bytes`.
bool file_sealed_with(const fs::path& path, std::string_view bytes)
{
    const platform::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    // A file that cannot be opened counts as not sealed.
    return fd && suite::sealed_with(fd.get(), bytes);
}

// Overwrites the file at `path` in place (the same file, so its attributes stay) with `bytes`.
void overwrite_in_place(const fs::path& path, std::string_view bytes)
{
    // Opening with trunc empties the existing file and keeps its inode, to which the extended
    // attributes belong. Writing a new file and renaming it over the old one would lose the seal
    // these tests need to keep.
    std::ofstream out{path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

TEST(ThumbnailSeal, IsTheDigestAndCountOfTheBytes)
{
    // The XXH3 digest of nothing, as its authors publish it.
    EXPECT_EQ(suite::thumbnail_seal(""), "xxh3-64 2d06800538d394c2 0");
    // Both inputs are one byte long, so the digest has to make the difference.
    EXPECT_NE(suite::thumbnail_seal("a"), suite::thumbnail_seal("b"));
    // The seal ends with the number of bytes in decimal.
    EXPECT_TRUE(suite::thumbnail_seal(std::string(1000, 'x')).ends_with(" 1000"));
}

TEST(WholeJpeg, ASealedThumbnailIsWholeUntilItsBytesChange)
{
    const testing_kit::TempFolder folder;
    {
        const fs::path probe = testing_kit::write_file(folder.path() / "probe", "x");
        const platform::UniqueFd fd{::open(probe.c_str(), O_RDONLY | O_CLOEXEC)};
        // The seal is stored as a file attribute, so without support for these there is nothing to
        // test; a probe file finds out first.
        if (!platform::set_file_attribute(fd.get(), suite::THUMBNAIL_SEAL_ATTRIBUTE, "x")) {
            GTEST_SKIP() << "this file system keeps no user attributes: every thumbnail file is decoded";
        }
    }
    const auto thumbnail = suite::generate_thumbnail(testing_kit::real_file("cmyk-with-print-profile.jpg").string(), 300);
    ASSERT_TRUE(thumbnail.has_value());
    const std::string& whole = thumbnail->jpeg;
    const fs::path file = folder.path() / "thumb.jpg";
    ASSERT_TRUE(suite::write_thumbnail_file(file, whole));
    EXPECT_TRUE(file_sealed_with(file, whole));
    EXPECT_TRUE(suite::is_whole_jpeg_file(file));

    // The seal alone answers: what its writer sealed is not decoded again, here bytes that no
    // decode would pass.
    const std::string cut = testing_kit::cut_scan_keeping_end_marker(whole);
    const fs::path trusted = folder.path() / "trusted.jpg";
    ASSERT_TRUE(suite::write_thumbnail_file(trusted, cut));
    EXPECT_TRUE(suite::is_whole_jpeg_file(trusted));
    // The same bytes fail when decoded, which proves that the answer above came from the seal.
    EXPECT_FALSE(suite::is_whole_jpeg(cut));

    // Bytes changed after the seal (the file itself, so the seal stays) are checked by decoding.
    std::string one_byte = whole;
    // Flipping the lowest bit surely changes the byte but not the length, so the count in the seal
    // still fits and only the digest can tell.
    one_byte[one_byte.size() / 2] = static_cast<char>(one_byte[one_byte.size() / 2] ^ 0x01);
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes_whole;
    };
    const std::vector<Case> cases{
        {"cut short", whole.substr(0, whole.size() / 2), false},
        {"its scan cut short, the end marker written after", cut, false},
        {"emptied", "", false},
        {"one byte of its scan changed", one_byte, suite::is_whole_jpeg(one_byte)},
        {"written again as it was", whole, true},
    };
    for (const auto& [what, bytes, decodes_whole] : cases) {
        // Every case starts from a freshly written and sealed file, since the case before has
        // changed its bytes.
        ASSERT_TRUE(suite::write_thumbnail_file(file, whole));
        overwrite_in_place(file, bytes);
        // The old seal fits again only in the last case, where the very same bytes are written
        // back.
        EXPECT_EQ(file_sealed_with(file, bytes), bytes == whole) << what;
        EXPECT_EQ(suite::is_whole_jpeg_file(file), decodes_whole) << what;
    }

    // A file written by anyone else bears no seal and is decoded.
    const fs::path foreign = testing_kit::write_file(folder.path() / "foreign.jpg", cut);
    // These are the bytes that passed above with a seal; without one they are decoded and fail.
    EXPECT_FALSE(file_sealed_with(foreign, cut));
    EXPECT_FALSE(suite::is_whole_jpeg_file(foreign));
}

} // namespace
