// The image routes through a real client over real fixture photos: the serving order (memory,
// folder, generation) with the width ladder and `thumb_meta` replacement, the worker count, the
// corrupt flag, full images of every kind, and the decode limit seen from the route.
#include "vistaro/server/tests/server_fixture.hpp"

#include "suite/thumbnails/thumbnail_generator.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "testing/cut_jpeg.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/write_lock_hold.hpp"
#include "vistaro/server/image_serving.hpp"
#include "vistaro/server/whole_file_memo.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/beast/http.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vips/vips8>

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;
using vistaro_test::HttpTestClient;
using vistaro_test::ServerTest;

// Returns the decoded image of JPEG bytes.
vips::VImage decoded(const std::string& bytes)
{
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
}

// Adds to the server fixture a direct view of the `thumb_meta` table and the thumbnail folder, so
// a test can compare a reply with what the route left behind, or plant files and rows before
// asking.
class ImageServing : public ServerTest {
protected:
    // Returns the `thumb_meta` rows of a photo as "width thumb_path".
    std::vector<std::string> rows_of(const std::string& filepath)
    {
        // Declared before the statement, so the statement is finished and destroyed while the lock
        // is still held.
        const std::lock_guard held{cache->lock()};
        SQLite::Statement query{cache->connection(), "SELECT width, thumb_path FROM thumb_meta WHERE path=? ORDER BY width"};
        query.bind(1, filepath);
        std::vector<std::string> rows;
        while (query.executeStep())
            rows.push_back(std::to_string(query.getColumn(0).getInt()) + " " + query.getColumn(1).getString());
        return rows;
    }

    // Adds a `thumb_meta` row by hand.
    void add_row(const std::string& filepath, int width, const std::string& thumb_path)
    {
        cache->store_thumb_path(filepath, width, thumb_path);
    }

    // Dereferenced without a check: the fixture must have a thumbnail folder set before a test
    // calls this.
    fs::path folder() const { return *thumbs->_thumb_cache_dir(); }
};

// Follows one thumbnail through its stores: the first request must leave the same bytes in the
// folder and a row naming the file, and the second, sent after the file is deleted, can be
// answered from memory alone.
TEST_F(ImageServing, GeneratesAtTheRungStoresFileRowAndMemoryThenAnswersFromMemory)
{
    testing_kit::make_photo(photos.path(), "wide.jpg", PhotoSpec{.width = 1600, .height = 1200});
    ASSERT_EQ(scan(), 1U);
    const std::string photo = photo_at(0);
    HttpTestClient client{port};
    const auto answer = client.get(path("thumb/0?w=700"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_THAT(answer.header_names(), ElementsAre("Server", "Date", "Content-Type", "Content-Length", "Cache-Control"));
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(answer.header("Cache-Control"), "public, max-age=86400");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(decoded(answer.body).width(), 600) << "700 is served at its rung";
    const fs::path file = folder() / suite::thumb_cache_key(photo, 600);
    EXPECT_EQ(testing_kit::read_file(file), answer.body);
    // The row carries the rung, 600, and not the 700 asked for, so the widths that share a rung
    // share one row and one file.
    EXPECT_THAT(rows_of(photo), ElementsAre("600 " + file.string()));
    EXPECT_THAT(host->calls(), ElementsAre("_worker_start(Thumbnails)", "_worker_end()"));

    // Another width of the same rung, with the file gone: memory answers, nothing is generated.
    fs::remove(file);
    // 580 and 700 both land on 600, so a rung may lie above or below the width asked for.
    const auto again = client.get(path("thumb/0?w=580"));
    EXPECT_EQ(again.body, answer.body);
    EXPECT_EQ(again.header("Cache-Control"), "public, max-age=86400");
    // Still the start and end of the first request: an answer from memory counts no worker in.
    EXPECT_EQ(host->calls().size(), 2U);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ImageServing, AFileInTheFolderIsServedUnchangedWithoutARowAndAnEmptyOneCountsAsAbsent)
{
    testing_kit::make_photo(photos.path(), "a.jpg", PhotoSpec{.width = 800, .height = 600});
    testing_kit::make_photo(photos.path(), "b.jpg", PhotoSpec{.width = 800, .height = 600});
    ASSERT_EQ(scan(), 2U);
    // The planted picture is made separately from the photo, so a reply with exactly these bytes
    // shows that the file was served and not a thumbnail generated from the photo.
    const std::string stored = testing_kit::read_file(testing_kit::make_photo(data.path(), "small.jpg"));
    testing_kit::write_file(folder() / suite::thumb_cache_key(photo_at(0), 300), stored);
    testing_kit::write_file(folder() / suite::thumb_cache_key(photo_at(1), 300), "");

    HttpTestClient client{port};
    EXPECT_EQ(client.get(path("thumb/0")).body, stored) << "the default width is 300";
    // A row is written when a thumbnail is made, not when a stored file is found, so the table
    // stays empty here, and no worker is reported either.
    EXPECT_TRUE(rows_of(photo_at(0)).empty());
    EXPECT_TRUE(host->calls().empty());

    const auto made = client.get(path("thumb/1?w=300"));
    EXPECT_EQ(decoded(made.body).width(), 300);
    EXPECT_EQ(rows_of(photo_at(1)).size(), 1U);
    // One start and one end, both from the second photo: its empty file led to a generation, which
    // also wrote the row checked above.
    EXPECT_EQ(host->calls().size(), 2U);
}

// Drives the connection's spare buffer through its two paths, a ready buffer shortened to fit and
// a new one when the file is too large. Stale bytes or a wrong length would show in the body
// comparison.
TEST_F(ImageServing, StoredFilesLargerAndSmallerThanTheLastComeByteForByteOnOneConnection)
{
    // Each file is read into the buffer the connection made ready after its last reply: room for
    // that reply and a quarter more, holding the last file's bytes.
    const int widths[] = {800, 640, 1600, 200, 210};
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < std::size(widths); ++i) {
        const int width = widths[i];
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg", PhotoSpec{.width = 800, .height = 600});
        stored.push_back(testing_kit::read_file(testing_kit::make_photo(
            data.path(), "t" + std::to_string(i) + ".jpg", PhotoSpec{.width = width, .height = width * 3 / 4})));
    }
    ASSERT_EQ(scan(), stored.size());
    // A smaller file after a larger one fits the ready buffer, which then has to be cut to the new
    // size without leaving a tail of old bytes.
    ASSERT_GT(stored[0].size(), stored[1].size());
    // The ready room is the last size plus a quarter, rounded up to whole 4096-byte pages, so it
    // stays below this bound. After a 10000-byte file it is 16384 bytes, while the bound is 12500
    // + 4096 = 16596; a file above the bound needs a new buffer.
    ASSERT_GT(stored[2].size(), stored[1].size() * 5 / 4 + 4096) << "larger than the room made ready";
    // One client for the whole loop, because the spare buffer belongs to a connection; a new
    // client for each file would start without a ready one.
    HttpTestClient client{port};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        testing_kit::write_file(folder() / suite::thumb_cache_key(photo_at(i), 300), stored[i]);
        const auto answer = client.get(path("thumb/" + std::to_string(i) + "?w=300"));
        EXPECT_EQ(answer.status, 200) << i;
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(stored[i].size())) << i;
        EXPECT_EQ(answer.body, stored[i]) << i;
    }
    EXPECT_TRUE(host->calls().empty()) << "every file served as stored";
}

// Plants four kinds of unusable thumbnail file and expects the route to replace them from the
// photo, in the reply as well as on disk. The last kind needs the photo's path, so its bytes are
// filled in after the scan.
TEST_F(ImageServing, AThumbnailFileThatIsEmptyOtherDataOrCutShortIsMadeAgain)
{
    const std::string whole =
        testing_kit::read_file(testing_kit::make_photo(data.path(), "whole.jpg", PhotoSpec{.width = 300, .height = 225}));
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases{
        {"empty", ""},
        {"other data", "this is not a JPEG"},
        {"cut short by a writer that was stopped", whole.substr(0, whole.size() / 2)},
        {"its scan cut short and the end marker written after", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg", PhotoSpec{.width = 800, .height = 600});
    }
    ASSERT_EQ(scan(), cases.size());
    // The photo's own thumbnail, as the route makes it, cut inside its scan: both end markers stand.
    const auto made = suite::generate_thumbnail(photo_at(3), 300);
    ASSERT_TRUE(made.has_value());
    cases[3].bytes = testing_kit::cut_scan_keeping_end_marker(made->jpeg);
    // Confirms that the file still ends in the JPEG end marker, so that looking at its last two
    // bytes would not reveal the damage; the pixel data has to be decoded to find it.
    ASSERT_TRUE(cases[3].bytes.ends_with("\xFF\xD9"));
    HttpTestClient client{port};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const fs::path file = folder() / suite::thumb_cache_key(photo_at(i), 300);
        testing_kit::write_file(file, cases[i].bytes);
        const auto answer = client.get(path("thumb/" + std::to_string(i) + "?w=300"));
        ASSERT_EQ(answer.status, 200);
        EXPECT_NE(answer.body, cases[i].bytes);
        EXPECT_TRUE(testing_kit::decodes_whole(answer.body));
        EXPECT_EQ(decoded(answer.body).width(), 300);
        EXPECT_EQ(testing_kit::read_file(file), answer.body) << "the file is made again whole";
    }
}

// Returns the stamp of a file as it is now.
vistaro::WholeFileStamp stamp_of(const fs::path& file)
{
    // Zeroed first, so that a failed stat, which records a test failure but does not stop the
    // function, still gives a stamp with defined values.
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return vistaro::whole_file_stamp(info);
}

// Returns `jpeg` cut inside its scan with both end markers kept (testing_kit's cut), padded to
// `size` bytes by a comment segment after its start marker.
std::string cut_to_size(const std::string& jpeg, std::size_t size)
{
    const std::string cut = testing_kit::cut_scan_keeping_end_marker(jpeg);
    // The sizes are unsigned: if the cut is already longer than `size`, the difference wraps to a
    // huge number and the range check below reports it.
    const std::size_t pad = size - cut.size();
    // The segment needs two marker bytes and two length bytes, hence at least 4. Its length field
    // counts itself but not the marker, so the largest segment is 0xFFFF + 2 bytes.
    EXPECT_TRUE(pad >= 4 && pad <= 0xFFFF + 2);
    std::string segment{"\xFF\xFE"};
    // The length goes in high byte first. For a pad of 1000 it is 998, or 0x03E6, written as 03
    // E6; 996 filler bytes follow, and 2 + 2 + 996 makes 1000 again.
    segment += static_cast<char>(((pad - 2) >> 8) & 0xFF);
    segment += static_cast<char>((pad - 2) & 0xFF);
    segment.append(pad - 4, 'x');
    // The comment segment goes right behind the two-byte start marker, where a decoder skips it,
    // so the padding changes the file's size but not its picture data.
    return cut.substr(0, 2) + segment + cut.substr(2);
}

// Checks that remembering a file as whole does not outlive a change to that file. Each case first
// gets the file remembered, then swaps in a damaged one that is as long as the old, and expects
// the route to notice and make the thumbnail again.
TEST_F(ImageServing, AFileFoundWholeIsNotTrustedOnceItChangedOnDiskAndCutShortIsMadeAgain)
{
    const std::string whole =
        testing_kit::read_file(testing_kit::make_photo(data.path(), "whole.jpg", PhotoSpec{.width = 300, .height = 225}));
    struct Case {
        const char* what;
        // A plain function pointer, so the case lambdas may capture nothing; whatever they need
        // comes in through the two parameters. They return void, as ASSERT macros require.
        void (*change)(const fs::path& file, const std::string& cut);
    };
    const Case cases[] = {
        {"written again in place at its size, its modification time put back",
         [](const fs::path& file, const std::string& cut) {
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             ASSERT_EQ(cut.size(), static_cast<std::size_t>(before.st_size));
             // Writing in place keeps the inode, and the size is equal. Once the modification time
             // is put back below, the status change time is what still differs, since utimensat
             // sets that to the present and offers no way to choose it.
             testing_kit::write_file(file, cut);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         }},
        {"replaced by another file of its size", [](const fs::path& file, const std::string& cut) {
             const fs::path other = testing_kit::write_file(file.string() + ".new", cut);
             // After the rename the same name leads to another inode. Its size equals the old one,
             // so a comparison by name and size would take it for the file already checked.
             fs::rename(other, file);
         }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg", PhotoSpec{.width = 800, .height = 600});
    ASSERT_EQ(scan(), std::size(cases));
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        files.push_back(testing_kit::write_file(folder() / suite::thumb_cache_key(photo_at(i), 300), whole));
    // Only a file that has rested since its last change is remembered as found whole.
    const auto rested = std::chrono::system_clock::now() + vistaro::WHOLE_FILE_SETTLE + 50ms;
    // Loops because the sleep need not follow the system clock used for the deadline: if that
    // clock was set back meanwhile, the remaining time is worked out and slept again.
    while (std::chrono::system_clock::now() < rested)
        std::this_thread::sleep_for(rested - std::chrono::system_clock::now());

    HttpTestClient client{port};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string key = suite::thumb_cache_key(photo_at(i), 300);
        const std::string route = "thumb/" + std::to_string(i) + "?w=300";
        ASSERT_EQ(client.get(path(route)).body, whole);
        // Without this the test could pass for the wrong reason: a file that was never remembered
        // would be checked in full anyway, and the change below would prove nothing about the
        // memory of whole files.
        ASSERT_TRUE(thumbs->_whole_files().known_whole(key, stamp_of(files[i])));
        // Memory is asked before the folder, so it has to be emptied for the request to reach the
        // file at all.
        thumbs->_thumb_mem_cache().clear();
        ASSERT_EQ(client.get(path(route)).body, whole) << "served again from the folder";

        // Padded to exactly the old size, so that the size cannot give the change away.
        const std::string cut = cut_to_size(whole, whole.size());
        ASSERT_TRUE(cut.ends_with("\xFF\xD9"));
        // Together with the marker check this fixes the kind of damage: the ending looks right,
        // yet a full decode fails.
        ASSERT_FALSE(testing_kit::decodes_whole(cut));
        cases[i].change(files[i], cut);
        thumbs->_thumb_mem_cache().clear();
        const auto answer = client.get(path(route));
        ASSERT_EQ(answer.status, 200);
        // The planted picture was not made from this photo, so the old bytes here would mean a
        // stale answer, while the new ones come from generating again.
        EXPECT_NE(answer.body, whole);
        EXPECT_TRUE(testing_kit::decodes_whole(answer.body));
        EXPECT_EQ(decoded(answer.body).width(), 300);
        EXPECT_EQ(testing_kit::read_file(files[i]), answer.body) << "the file is made again whole";
    }
}

// Gives three photos a row that already names a file, then has the route replace these rows. The
// old file may be deleted when it is a thumbnail of the folder, but not when it lies elsewhere or
// is the file just written.
TEST_F(ImageServing, AReplacedRowDeletesOnlyAThumbnailFileOfTheFolder)
{
    testing_kit::make_photo(photos.path(), "a.jpg", PhotoSpec{.width = 800, .height = 600});
    testing_kit::make_photo(photos.path(), "b.jpg", PhotoSpec{.width = 800, .height = 600});
    testing_kit::make_photo(photos.path(), "c.jpg", PhotoSpec{.width = 800, .height = 600});
    ASSERT_EQ(scan(), 3U);
    // a: its row names an older thumbnail file of the folder; b: a photo outside the folder;
    // c: the very file the route writes.
    const fs::path old_thumb = testing_kit::write_file(folder() / (std::string(32, 'a') + ".jpg"), "old");
    const fs::path outside = testing_kit::write_file(photos.path() / "keep.jpg", "keep");
    add_row(photo_at(0), 300, old_thumb.string());
    add_row(photo_at(1), 300, outside.string());
    // Here the old and the new path are the same. Deleting the old file after the new one is
    // stored would remove the fresh thumbnail, which the existence check at the end would catch.
    add_row(photo_at(2), 300, (folder() / suite::thumb_cache_key(photo_at(2), 300)).string());

    HttpTestClient client{port};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(client.get(path("thumb/" + std::to_string(i))).status, 200);
    EXPECT_FALSE(fs::exists(old_thumb));
    EXPECT_TRUE(fs::exists(outside));
    for (int i = 0; i < 3; ++i) {
        const fs::path now = folder() / suite::thumb_cache_key(photo_at(i), 300);
        EXPECT_THAT(rows_of(photo_at(i)), ElementsAre("300 " + now.string()));
        EXPECT_TRUE(fs::exists(now));
    }
}

// Calls the row writer directly while another holder has the database's write lock, so the result
// depends on how the writer takes its lock and not on the route around it.
TEST_F(ImageServing, ARowWaitsForAnotherProgramWritingTheCacheInsteadOfFailingAtOnce)
{
    const std::string photo = (photos.path() / "a.jpg").string();
    const fs::path thumb = folder() / suite::thumb_cache_key(photo, 300);
    {
        // The row's read of the old file name comes before its write: the write lock is taken first.
        const testing_kit::WriteLockHold other{data.path() / suite::IMAGE_CACHE_FILE_NAME, 300ms};
        // In SQLite a transaction that has already read can be refused at once when it asks for
        // the write lock, without the busy wait; one that asks for the lock at its start waits.
        // Not throwing during the 300 ms hold shows the second behaviour.
        EXPECT_NO_THROW(vistaro::record_thumbnail_row(*cache, folder(), photo, 300, thumb));
    }
    EXPECT_THAT(rows_of(photo), ElementsAre("300 " + thumb.string()));
}

TEST_F(ImageServing, APhotoNoWayDecodesGets500AndIsFlaggedWithTheWorkerCountedOut)
{
    testing_kit::write_file(photos.path() / "broken.jpg", "this is not a photo");
    // The scan lists the file although its content is no picture, so the damage first shows when
    // the route tries to decode it.
    ASSERT_EQ(scan(), 1U);
    HttpTestClient client{port};
    const auto answer = client.get(path("thumb/0"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.reason, "Internal Server Error");
    EXPECT_THAT(answer.body, HasSubstr("Thumbnail generation failed"));
    // The end call has to come on the failing path too; without it the worker status would go on
    // showing a thumbnail at work.
    EXPECT_THAT(host->calls(), ElementsAre("_worker_start(Thumbnails)", "_worker_end()"));
    EXPECT_THAT(corrupt_paths(), ElementsAre(photo_at(0)));
    EXPECT_TRUE(client.server_closed());
}

TEST_F(ImageServing, AThumbnailOfAPhotoThatIsGoneGets404AndIsNotFlagged)
{
    // Moved away by another program after the load: gone, not damaged.
    const testing_kit::TempFolder elsewhere;
    // Run for two formats, as the answer for a missing photo must not depend on the file's type.
    for (const char* name : {"gone.jpg", "gone.png"}) {
        const bool png = std::string_view{name}.ends_with(".png");
        testing_kit::make_photo(photos.path(), name, PhotoSpec{.format = png ? PhotoFormat::Png : PhotoFormat::Jpeg});
        // One photo in both rounds, because the first round's file has been moved out of the
        // folder by then.
        ASSERT_EQ(scan(), 1U);
        // The list was read before the move and is not scanned again, so the photo keeps its index
        // and the request reaches a path that no longer exists.
        fs::rename(photo_at(0), elsewhere.path() / name);
        HttpTestClient client{port};
        const auto answer = client.get(path("thumb/0?w=300"));
        EXPECT_EQ(answer.status, 404) << name;
        EXPECT_EQ(answer.reason, "Not Found") << name;
        EXPECT_THAT(answer.body, ::testing::Not(HasSubstr("Thumbnail generation failed"))) << name;
        EXPECT_TRUE(corrupt_paths().empty()) << name;
        EXPECT_TRUE(rows_of(photo_at(0)).empty()) << name;
    }
}

TEST_F(ImageServing, AJpegFullImageIsSentByteForByte)
{
    // The orientation tag makes the test stricter: a server that turned the picture upright or
    // encoded it again would send other bytes.
    const fs::path jpeg = testing_kit::make_photo(photos.path(), "a.jpg", PhotoSpec{.width = 640, .height = 480, .orientation = 6});
    ASSERT_EQ(scan(), 1U);
    HttpTestClient client{port};
    const auto answer = client.get(path("full/0"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, testing_kit::read_file(jpeg));
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(fs::file_size(jpeg)));
    EXPECT_EQ(answer.header("Cache-Control"), "public, max-age=60");
    EXPECT_TRUE(host->calls().empty());
}

struct FullCase {
    const char* name;
    PhotoSpec spec;
    const char* file;
};

// Runs the test below once for each listed case, with the helpers of ImageServing and a fresh
// fixture every time.
class FullImages : public ImageServing, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullImages, OtherTypesComeUprightAsFullSizeJpegs)
{
    const FullCase& c = GetParam();
    // Writing HEIC depends on how the installed libvips was built, so that case is skipped where
    // the fixture photo cannot be made.
    if (c.spec.format == PhotoFormat::Heic && !testing_kit::heic_encoding_available())
        GTEST_SKIP() << "libvips cannot write HEIC here";
    testing_kit::make_photo(photos.path(), c.file, c.spec);
    ASSERT_EQ(scan(), 1U);
    HttpTestClient client{port};
    const auto answer = client.get(path("full/0"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
    ASSERT_GE(answer.body.size(), 2U);
    EXPECT_EQ(static_cast<unsigned char>(answer.body[0]), 0xFF);
    const vips::VImage image = decoded(answer.body);
    // The spec gives the upright size, so it is compared unswapped. Orientation 6 is a quarter
    // turn: for the 60 by 80 case a reply that ignored the tag would come out as 80 by 60.
    EXPECT_EQ(image.width(), c.spec.width);
    EXPECT_EQ(image.height(), c.spec.height);
    // Size alone misses a half turn or a mirroring, which keep width and height; the marker's
    // corner tells these apart from an upright picture.
    EXPECT_EQ(testing_kit::find_marker(image), testing_kit::Quadrant::TopLeft);
    EXPECT_TRUE(corrupt_paths().empty());
}

// Orientations 5 and 6 swap the sides and 3 does not, so both checks in the test are needed. The
// names become part of the test names and must therefore be unique, made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FullImages,
    ::testing::Values(
        FullCase{"PngOrientation6", PhotoSpec{.format = PhotoFormat::Png, .width = 60, .height = 80, .orientation = 6}, "a.png"},
        FullCase{"PngOrientation5", PhotoSpec{.format = PhotoFormat::Png, .width = 60, .height = 80, .orientation = 5}, "a.png"},
        FullCase{"PngWithAlpha", PhotoSpec{.format = PhotoFormat::Png, .layout = testing_kit::PixelLayout::RgbAlpha}, "a.png"},
        FullCase{"Tiff16BitOrientation3", PhotoSpec{.format = PhotoFormat::Tiff, .bit_depth = 16, .orientation = 3}, "a.tif"},
        FullCase{"HeicOrientation6", PhotoSpec{.format = PhotoFormat::Heic, .width = 64, .height = 48, .orientation = 6}, "a.heic"}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(ImageServing, AMissingFullImageGets404WithTheSystemTextEscapedAndIsNotFlagged)
{
    // A photo deleted or moved away after the load: gone, not damaged.
    for (const char* name : {"gone <b>.png", "gone <b>.jpg"}) {
        const bool png = std::string_view{name}.ends_with(".png");
        testing_kit::make_photo(photos.path(), name, PhotoSpec{.format = png ? PhotoFormat::Png : PhotoFormat::Jpeg});
        ASSERT_EQ(scan(), 1U);
        // Removed after the scan, so the index is still valid and the failure comes from opening
        // the file.
        fs::remove(photo_at(0));
        HttpTestClient client{port};
        const auto answer = client.get(path("full/0"));
        EXPECT_EQ(answer.status, 404) << name;
        EXPECT_EQ(answer.reason, "Not Found") << name;
        EXPECT_THAT(answer.body, HasSubstr("No such file or directory")) << name;
        // The error text carries the file's name into the page, so the angle brackets must arrive
        // as entities; unescaped, "<b>" would be read as markup.
        EXPECT_THAT(answer.body, HasSubstr("gone &lt;b&gt;.")) << name;
        EXPECT_TRUE(corrupt_paths().empty()) << name;
    }
}

TEST_F(ImageServing, ADamagedFullImageThatIsThereGets500AndIsFlagged)
{
    const fs::path made = testing_kit::make_photo(photos.path(), "cut.png", PhotoSpec{.format = PhotoFormat::Png});
    // Sixty bytes keep the PNG signature (8) and the header chunk (25), so the file is still
    // recognised as a PNG but breaks off before its end.
    testing_kit::write_file(made, testing_kit::read_file(made).substr(0, 60));
    ASSERT_EQ(scan(), 1U);
    HttpTestClient client{port};
    const auto answer = client.get(path("full/0"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_THAT(corrupt_paths(), ElementsAre(photo_at(0)));
}

// Occupies both decode slots with photos that wait on a condition variable, then checks two things
// meanwhile: a queued request whose client resets is dropped without decoding, and a priority call
// gets through. The first two requests must still succeed after the release.
TEST_F(ImageServing, WithEverySlotHeldAResetClientIsNeverDecodedAndPriorityStillRuns)
{
    for (int i = 0; i < 4; ++i)
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg");
    // Guards the three variables below, which the server's decoding threads share with the test's
    // own thread.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::string> decoded_paths;
    std::set<std::string> held_paths;  // photos whose decode waits for the release
    restart_with([&](const std::string& filepath, int width, suite::ThumbnailFailure* failure) {
        // Records the path before waiting, so the test can see that a decode has begun, and
        // unlocks before the real work so that decodes do not hold each other up.
        std::unique_lock held{lock};
        decoded_paths.push_back(filepath);
        changed.notify_all();
        if (held_paths.contains(filepath))
            changed.wait(held, [&] { return release; });
        held.unlock();
        return suite::generate_thumbnail(filepath, width, {}, failure);
    });
    ASSERT_EQ(scan(), 4U);
    {
        const std::lock_guard held{lock};
        // Filled after the scan, when the paths are known, and before the first request, so no
        // decode can slip past the hold.
        held_paths = {photo_at(0), photo_at(1)};
    }

    // Two requests hold both slots.
    auto hold0 = std::async(std::launch::async, [&] { return HttpTestClient{port}.get(path("thumb/0")).status; });
    auto hold1 = std::async(std::launch::async, [&] { return HttpTestClient{port}.get(path("thumb/1")).status; });
    {
        std::unique_lock held{lock};
        // Both decodes have started and are parked, so both slots are taken from here until
        // `release` is set; a request sent earlier might still have found one free.
        ASSERT_TRUE(changed.wait_for(held, 10s, [&] { return decoded_paths.size() == 2; }));
    }
    // A third waits for a slot, then its client resets the connection.
    HttpTestClient leaving{port};
    // Sent by hand because the client's own request call would go on to wait for a reply, and this
    // connection has to be dropped while it is queued.
    http::request<http::empty_body> message{http::verb::get, path("thumb/2"), 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    http::write(leaving.socket(), message);
    // The worker is counted in before the wait for a slot, so the third start shows that the
    // request has reached the thumbnail code and not merely the socket.
    ASSERT_TRUE(host->wait_for_calls("_worker_start", 3));
    // Lingering with a timeout of zero makes the close send a reset instead of an orderly end of
    // stream.
    leaving.socket().set_option(boost::asio::socket_base::linger{true, 0});
    leaving.socket().close();

    // The viewer's priority call needs no slot.
    auto priority = std::async(std::launch::async, [&] { return thumbs->_generate_thumbnail(photo_at(3), 800, std::nullopt, true); });
    // `release` is still false here, so finishing within the limit means that the call did not
    // queue for a slot.
    ASSERT_EQ(priority.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(priority.get());

    {
        const std::lock_guard held{lock};
        // Set under the mutex, so a decoding thread cannot test the old value and then miss the
        // notification that follows.
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(hold0.get(), 200);
    EXPECT_EQ(hold1.get(), 200);
    // The third end belongs to the reset request. Once it has come, that request can start no
    // decode any more, so the count taken below is final.
    ASSERT_TRUE(host->wait_for_calls("_worker_end", 3));
    const std::lock_guard held{lock};
    EXPECT_EQ(std::count(decoded_paths.begin(), decoded_paths.end(), photo_at(2)), 0) << "the reset client's photo was decoded";
    EXPECT_TRUE(corrupt_paths().empty());
}

} // namespace
