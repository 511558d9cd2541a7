// The corrupt-image manager's host calls over real photos, the real ExifTool, a real
// corrupt_images.db and imagecache.db, the real image checker program, and a recording desktop.

#include "vistaro/host/corrupt_image_calls.hpp"
#include "vistaro/host/corrupt_record.hpp"
#include "vistaro/host/tests/host_fixture.hpp"
#include "vistaro/host/tests/recording_desktop.hpp"

#include "platform/base64.hpp"
#include "platform/child_process.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/raw_file.hpp"
#include "testing/scoped_env.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vistaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing_kit::PhotoSpec;

// The checker is taken from the build tree, so it must be built before these tests run.
const fs::path CHECKER = fs::path{SUITE_BINARY_DIR} / "bin" / IMAGE_CHECK_PROGRAM;

// Writes `source` cut to its first half as `name` in `folder`.
fs::path half_of(const fs::path& source, const fs::path& folder, const std::string& name)
{
    // For a JPEG the first half keeps the start marker and loses the end marker, which makes a
    // file that is recognised but damaged. The length is rounded down, so an empty source stays
    // empty.
    const std::string bytes = testing_kit::read_file(source);
    return testing_kit::write_file(folder / name, std::string_view{bytes}.substr(0, bytes.size() / 2));
}

// Returns the embedded thumbnail's bytes as the real ExifTool prints them.
std::string embedded_thumbnail(const fs::path& photo)
{
    platform::SpawnOptions options;
    // The thumbnail is binary and the tests compare it byte for byte with the decoded answers.
    options.raw_output = true;
    return platform::run_process({testing_kit::exiftool_program().string(), "-b", "-ThumbnailImage", photo.string()},
                                 std::chrono::seconds{30}, options)
        .out;
}

// Returns the size of a base64 JPEG.
std::pair<int, int> jpeg_size(const ordered_json& b64)
{
    const auto bytes = platform::decode_base64(b64.get<std::string>());
    EXPECT_TRUE(bytes.has_value());
    // Width and height come from the image header, so no pixels need decoding here.
    const vips::VImage image = vips::VImage::new_from_buffer(*bytes, "");
    return {image.width(), image.height()};
}

// The fixture builds a CorruptImageCalls of its own beside the one inside the host object. That
// lets a test choose the image checker, watch or refuse desktop requests and see which photos were
// sent to the viewer, while the calls work on the startup values and the store that the base
// fixture holds. Tests reach it through `call`, which goes through a method table as the page
// does.
class CorruptCallsTest : public HostTest {
protected:
    CorruptCallsTest()
    {
        // libvips has to be initialised before its first use in the process, here by the fixture
        // photos or by jpeg_size.
        testing_kit::start_vips();
        make_api();
        make_calls();
    }

    // Makes the calls (again) with `checker`.
    void make_calls(ImageChecker checker = ImageChecker{CHECKER})
    {
        // The parts share the fixture's values, store and desktop, so calls made again still see
        // the same registry and the same recorded requests.
        CorruptCallsParts parts;
        parts.values = startup.get();
        parts.store = store;
        parts.desktop = desktop;
        parts.checker = std::move(checker);
        // The viewer is replaced by a recorder; its null answer is what open_viewer_by_path is
        // expected to pass on for a loaded photo.
        parts.open_viewer = [this](std::size_t idx) {
            viewer_opened.push_back(idx);
            return ordered_json(nullptr);
        };
        calls = std::make_unique<CorruptImageCalls>(std::move(parts));
        // The table starts empty again so that no handler of a replaced calls object stays in it.
        table = MethodTable{};
        calls->add_to(table);
    }

    // Calls `method` through the page's table with one text argument and returns its value.
    ordered_json call(const std::string& method, const std::string& filepath = {})
    {
        // An empty path stands for "no argument", so this helper cannot send an empty text.
        const MethodAnswer answer =
            table.call(method, filepath.empty() ? nlohmann::json::array() : nlohmann::json::array({filepath}));
        // A call that fails fails the test here, while an error record is an ordinary value for
        // the caller to compare. Tests that expect a failed call use `table` directly.
        EXPECT_FALSE(answer.error) << method << ": " << answer.error.value_or("");
        return answer.value;
    }

    // Returns the registry's paths.
    std::set<std::string> registered()
    {
        suite::CorruptImageStore& registry = startup->corrupt_image_db().get();
        // The registry's lock is held for as long as the query steps through its connection.
        const std::lock_guard held{registry.lock()};
        SQLite::Statement query{registry.connection(), "SELECT filepath FROM corrupt_images"};
        std::set<std::string> paths;
        while (query.executeStep()) {
            paths.insert(query.getColumn(0).getString());
        }
        return paths;
    }

    // The desktop is shared with the calls, so setting `refuse` in the middle of a test takes
    // effect on the next request.
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::unique_ptr<CorruptImageCalls> calls;
    MethodTable table;
    std::vector<std::size_t> viewer_opened;
};

TEST_F(CorruptCallsTest, TheHostObjectOffersTheCallsToThePage)
{
    // This asks the host object's own table and not the fixture's, so it fails when the host
    // object stops registering one of the calls.
    for (const char* name : {"get_corrupt_images", "get_corrupt_preview", "analyse_corrupt_image", "open_file_location",
                             "delete_corrupt_image", "open_viewer_by_path", "regenerate_exif_thumbnail",
                             "check_corrupt_in_path", "get_1star_images"}) {
        EXPECT_TRUE(api->methods().has(name)) << name;
    }
}

TEST_F(CorruptCallsTest, TheListComesFromTheRegistryNewestFirstWithItsFifteenKeysAndNullAnalysis)
{
    EXPECT_EQ(call("get_corrupt_images"), ordered_json::array());
    {
        // The block gives the lock back before the list is asked for again below.
        suite::CorruptImageStore& registry = startup->corrupt_image_db().get();
        const std::lock_guard held{registry.lock()};
        // Writing the rows directly fixes their dates and allows a NULL size. The older row goes
        // in first, so the expected order cannot come from the order of insertion.
        registry.connection().exec(
            "INSERT INTO corrupt_images (filepath, detection_date, file_size, acknowledged) VALUES "
            "('/photos/a/old.jpg', '2026-01-02 03:04:05', 10, 0), ('/photos/b/new.jpg', '2026-05-06 07:08:09', NULL, 1)");
    }
    const ordered_json list = call("get_corrupt_images");
    ASSERT_EQ(list.size(), 2U);
    // Comparing the dumped text also checks the order of the keys and that `acknowledged` is the
    // number 1 and not true.
    EXPECT_EQ(list[0].dump(),
              R"({"filepath":"/photos/b/new.jpg","name":"new.jpg","folder":"/photos/b","detection_date":"2026-05-06 07:08:09",)"
              R"("file_size":null,"acknowledged":1,"width":null,"height":null,"exiftool_ok":null,"exiftool_error":null,)"
              R"("has_soi":null,"has_eoi":null,"decoder_ok":null,"decoder_warnings":null,"analysed_date":null})");
    EXPECT_EQ(list[1]["filepath"], "/photos/a/old.jpg");
    EXPECT_EQ(list[1]["file_size"], 10);
}

TEST_F(CorruptCallsTest, AnalysisFillsItsTenFieldsWithIntegerChecksForEveryKindOfFile)
{
    const fs::path& dir = photos.path();
    const fs::path sound = testing_kit::make_photo(dir, "sound.jpg", PhotoSpec{.width = 320, .height = 240});
    const fs::path cut = half_of(sound, dir, "cut.jpg");
    const fs::path empty = testing_kit::write_file(dir / "empty.jpg", "");
    const fs::path png = testing_kit::make_photo(dir, "plain.png", PhotoSpec{.format = testing_kit::PhotoFormat::Png});

    const ordered_json answer = call("analyse_corrupt_image", sound.string());
    ASSERT_EQ(answer["ok"], true);
    const ordered_json& data = answer["data"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : data.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "has_soi", "has_eoi", "exiftool_ok", "exiftool_error",
                                              "decoder_ok", "decoder_warnings", "file_size", "analysed_date"}));
    // No check may come out as a JSON boolean anywhere in the record.
    EXPECT_EQ(data.dump().find("true"), std::string::npos);
    // The dumped text tells 1 from 1.0, which compare equal as JSON numbers.
    EXPECT_EQ(data["exiftool_ok"].dump(), "1");
    EXPECT_EQ(data["decoder_ok"].dump(), "1");
    EXPECT_EQ(data["width"], 320);
    EXPECT_EQ(data["file_size"], fs::file_size(sound));
    EXPECT_EQ(data["analysed_date"].get<std::string>().size(), 16U);

    // Each row gives the expected start marker, end marker, ExifTool and decoder checks. The cut
    // JPEG keeps its start marker and is still read by ExifTool, but has no end marker and does
    // not decode: 1, 0, 1, 0. The PNG has neither JPEG marker, yet both tools accept it: 0, 0, 1,
    // 1.
    const struct {
        fs::path file;
        int soi, eoi, exiftool_ok, decoder_ok;
    } cases[] = {
        {sound, 1, 1, 1, 1}, {cut, 1, 0, 1, 0}, {empty, 0, 0, 0, 0}, {png, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        const ordered_json result = call("analyse_corrupt_image", c.file.string())["data"];
        EXPECT_EQ(result["has_soi"].dump(), std::to_string(c.soi)) << c.file;
        EXPECT_EQ(result["has_eoi"].dump(), std::to_string(c.eoi)) << c.file;
        EXPECT_EQ(result["exiftool_ok"].dump(), std::to_string(c.exiftool_ok)) << c.file;
        EXPECT_EQ(result["decoder_ok"].dump(), std::to_string(c.decoder_ok)) << c.file;
        // Warnings are null exactly when the decoder accepted the file.
        EXPECT_EQ(result["decoder_warnings"].is_null(), c.decoder_ok == 1) << c.file;
    }
    // ExifTool's own words for an empty file, though it ends with status 1.
    EXPECT_EQ(call("analyse_corrupt_image", empty.string())["data"]["exiftool_error"], "File is empty");
}

TEST_F(CorruptCallsTest, PathsThatAreMissingRelativeOrHoldLineBreaksGetTheNotFoundAnswers)
{
    // This file exists, so its refusal comes from the line break in its path and not from a
    // missing file.
    const fs::path odd = testing_kit::make_photo(photos.path(), "line\nbreak.jpg");
    const ordered_json not_found{{"ok", false}, {"error", "File not found"}};
    for (const std::string& path : {(photos.path() / "missing.jpg").string(), odd.string(), std::string{"relative.jpg"}}) {
        EXPECT_EQ(call("analyse_corrupt_image", path), not_found) << path;
        EXPECT_EQ(call("regenerate_exif_thumbnail", path), not_found) << path;
        EXPECT_EQ(call("open_viewer_by_path", path), (ordered_json{{"error", "File not found"}})) << path;
        // The preview and the scan have no error record for these paths; they answer with their
        // usual empty shapes, two nulls and an empty list.
        EXPECT_EQ(call("get_corrupt_preview", path), (ordered_json{{"thumb_b64", nullptr}, {"quick_b64", nullptr}}));
        EXPECT_EQ(call("check_corrupt_in_path", path), ordered_json::array());
    }
    EXPECT_EQ(call("open_file_location", odd.string()), (ordered_json{{"error", "Path not found"}}));
    EXPECT_EQ(call("delete_corrupt_image", odd.string())["ok"], false);
    // The refused deletion must leave the file in place, and none of the calls above may have
    // reached the desktop.
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_TRUE(desktop->requests().empty());
    // A path argument that is no text is an error answer, not a failed call.
    const MethodAnswer wrong = table.call("analyse_corrupt_image", nlohmann::json::array({5}));
    EXPECT_EQ(wrong.value["ok"], false);
}

TEST_F(CorruptCallsTest, PreviewsGiveTheEmbeddedThumbnailAsStoredAndABoundedQuickPreview)
{
    const fs::path& dir = photos.path();
    // The quick preview fits 160 by 120: 4000 / 25 = 160 and 3000 / 25 = 120.
    const fs::path with_thumb = testing_kit::make_photo(
        dir, "thumb.jpg", PhotoSpec{.width = 4000, .height = 3000, .marker = false, .exif_thumbnail = true});
    // This photo is smaller than the preview's bounds and has no embedded thumbnail, so its
    // preview must keep 100 by 50 and not be enlarged.
    const fs::path without = testing_kit::make_photo(dir, "small.jpg", PhotoSpec{.width = 100, .height = 50});

    const ordered_json preview = call("get_corrupt_preview", with_thumb.string());
    ASSERT_TRUE(preview["thumb_b64"].is_string());
    // The thumbnail must be the stored bytes themselves; one decoded and encoded again would
    // differ.
    EXPECT_EQ(platform::decode_base64(preview["thumb_b64"].get<std::string>()),
              embedded_thumbnail(with_thumb));
    EXPECT_EQ(jpeg_size(preview["quick_b64"]), (std::pair{160, 120}));

    const ordered_json small = call("get_corrupt_preview", without.string());
    EXPECT_TRUE(small["thumb_b64"].is_null());
    EXPECT_EQ(jpeg_size(small["quick_b64"]), (std::pair{100, 50}));

    // A file that is no image gives two nulls in a normal answer, not a failed call.
    const fs::path junk = testing_kit::write_file(dir / "junk.jpg", "not a photo at all");
    EXPECT_EQ(call("get_corrupt_preview", junk.string()), (ordered_json{{"thumb_b64", nullptr}, {"quick_b64", nullptr}}));
}

TEST_F(CorruptCallsTest, TheThumbnailRewriteWritesAReadableThumbnailAndRefusesRawFiles)
{
    testing_kit::TempFolder temp;
    // Temporary files made during the rewrite land in this watched folder, so finding it empty
    // afterwards shows that they were removed.
    const testing_kit::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    const fs::path photo = testing_kit::make_photo(photos.path(), "photo.jpg", PhotoSpec{.width = 800, .height = 600});
    const ordered_json answer = call("regenerate_exif_thumbnail", photo.string());
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    // 800 by 600 divided by 5 gives 160 by 120.
    EXPECT_EQ(jpeg_size(answer["thumb_b64"]), (std::pair{160, 120}));
    // The thumbnail is read back from the photo with ExifTool, so the answer must match what was
    // really written and not just what was prepared.
    EXPECT_EQ(platform::decode_base64(answer["thumb_b64"].get<std::string>()),
              embedded_thumbnail(photo));
    EXPECT_TRUE(fs::is_empty(temp.path()));

    const fs::path raw = testing_kit::make_raw_file(photos.path(), "camera.nef");
    // The bytes are kept to show that the refusal comes before any change to the raw file.
    const std::string raw_bytes = testing_kit::read_file(raw);
    EXPECT_EQ(call("regenerate_exif_thumbnail", raw.string()),
              (ordered_json{{"ok", false}, {"error", "Thumbnail rewrite is not offered for raw camera files"}}));
    EXPECT_EQ(testing_kit::read_file(raw), raw_bytes);
}

TEST_F(CorruptCallsTest, ARefusedThumbnailWriteIsAnErrorThatLeavesThePhotoAndNoTemporaryFile)
{
    testing_kit::TempFolder bin; // made before TMPDIR points at the watched folder
    testing_kit::TempFolder temp;
    const testing_kit::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    const fs::path photo = testing_kit::make_photo(photos.path(), "photo.jpg");
    const std::string before = testing_kit::read_file(photo);
    const auto fake = testing_kit::make_fake_exiftool(
        bin.path(), "refusing-exiftool",
        testing_kit::FakeBehaviour{.exit_code = 1, .out = "    0 image files updated\n    1 files weren't updated due to errors\n",
                                   .err = "Error: Not a valid JPEG - " + photo.string() + "\n"});
    // The settings must name the fake before init_exiftool runs below, which takes up the program
    // from them.
    testing_kit::write_file(data.path() / "config.json",
                            nlohmann::json{{"exiftool_path", fake.program().string()}}.dump());
    startup->exiftool().init_exiftool();
    // The answer gives ExifTool's reason.
    EXPECT_EQ(call("regenerate_exif_thumbnail", photo.string()),
              (ordered_json{{"ok", false}, {"error", "Error: Not a valid JPEG - " + photo.string()}}));
    EXPECT_EQ(testing_kit::read_file(photo), before);
    EXPECT_TRUE(fs::is_empty(temp.path()));
    // One recorded call means that the refused write was not tried again.
    ASSERT_EQ(fake.calls().size(), 1U);
}

TEST_F(CorruptCallsTest, TheScanRegistersDamagedFilesOfItsFolderButNoSoundRawFile)
{
    const fs::path& dir = photos.path();
    const fs::path sound = testing_kit::make_photo(dir, "sound.jpg", PhotoSpec{.width = 320, .height = 240});
    const fs::path cut = half_of(sound, dir, "cut.jpg");
    // The upper-case extension must be scanned like the lower-case one.
    const fs::path upper = half_of(sound, dir, "UPPER.JPG");
    const fs::path empty = testing_kit::write_file(dir / "empty.jpg", "");
    // Neither this file nor the text file is in the expected list below, although neither holds a
    // readable image.
    testing_kit::write_file(dir / "damaged.heic", "not a heif file");
    testing_kit::write_file(dir / "notes.txt", "not a photo");
    fs::create_directories(dir / "sub");
    // A damaged photo one level down shows that the scan stays in its own folder and does not
    // descend.
    half_of(sound, dir / "sub", "deep.jpg");
    // The three sound kinds of raw file below must not be reported: one with an embedded preview,
    // ones with plain sensor data and one with compressed data. Cutting the DNG in half gives the
    // damaged raw file that must be.
    const fs::path sound_raw =
        testing_kit::make_raw_file(dir, "camera.NEF", testing_kit::RawSpec{.previews = {{160, 120}}});
    const fs::path sound_dng = testing_kit::make_raw_file(dir, "sensor.dng", testing_kit::RawSpec{.sensor_width = 600,
                                                                                                  .sensor_height = 400});
    const fs::path cut_raw = half_of(sound_dng, dir, "cut.dng");
    // Sound raw files libvips could never judge: 16-bit sensor data, and maker-compressed data it refuses.
    testing_kit::make_raw_file(dir, "deep.DNG", testing_kit::RawSpec{.sensor_width = 300, .sensor_height = 200,
                                                                     .sensor_bits = 16});
    testing_kit::make_raw_file(dir, "packed.arw", testing_kit::RawSpec{.sensor_width = 300, .sensor_height = 200,
                                                                       .sensor_bits = 16, .compressed = true});
    const fs::path empty_raw = testing_kit::write_file(dir / "empty.cr2", "");

    // The argument is a photo, and the scan covers the folder that holds it.
    const ordered_json hits = call("check_corrupt_in_path", sound.string());
    std::vector<std::string> expected;
    // Hits are compared in order, and the order of a directory walk is unspecified, so the
    // expected list is gathered by walking the same folder instead of being written out.
    for (const auto& entry : fs::directory_iterator{dir}) {
        const std::string path = (dir / entry.path().filename()).string();
        if (path == cut.string() || path == upper.string() || path == empty.string() || path == cut_raw.string() ||
            path == empty_raw.string()) {
            expected.push_back(path);
        }
    }
    std::vector<std::string> found;
    for (const auto& hit : hits) {
        found.push_back(hit["filepath"].get<std::string>());
        EXPECT_EQ(hit["folder"], dir.string());
        EXPECT_EQ(hit["decoder_ok"].dump(), "0");
        EXPECT_EQ(hit["decoder_warnings"], "Failed to decode");
        EXPECT_EQ(hit["detection_date"], "");
        EXPECT_EQ(hit.size(), 15U);
    }
    EXPECT_EQ(found, expected);
    // `found` was filled in step with `hits`, so a position in one is the position in the other.
    // The empty file must report size 0, not null.
    EXPECT_EQ(hits[std::find(found.begin(), found.end(), empty.string()) - found.begin()]["file_size"], 0);
    // The registry is compared as a set, as the order of its rows does not matter here.
    EXPECT_EQ(registered(), std::set<std::string>(expected.begin(), expected.end()));

    // Scanning again reports them again and keeps one row each.
    EXPECT_EQ(call("check_corrupt_in_path", sound.string()).size(), expected.size());
    EXPECT_EQ(registered().size(), expected.size());
}

TEST_F(CorruptCallsTest, ACheckThatTimesOutRegistersNothing)
{
    const fs::path& dir = photos.path();
    const fs::path sound = testing_kit::make_photo(dir, "sound.jpg");
    half_of(sound, dir, "cut.jpg");
    testing_kit::TempFolder bin;
    make_calls(ImageChecker{testing_kit::write_file(bin.path() / "stuck", "#!/bin/sh\nexec sleep 600\n", 0755),
                            std::chrono::milliseconds{200}});
    // The folder does hold a damaged photo, but without a verdict it must be neither reported nor
    // registered.
    EXPECT_EQ(call("check_corrupt_in_path", sound.string()), ordered_json::array());
    EXPECT_TRUE(registered().empty());
    const ordered_json analysis = call("analyse_corrupt_image", sound.string())["data"];
    // Null is the third state beside 1 and 0: the decoder gave no answer, which must not read as
    // damage.
    EXPECT_TRUE(analysis["decoder_ok"].is_null());
    EXPECT_TRUE(analysis["decoder_warnings"].get<std::string>().starts_with("No verdict"));
}

TEST_F(CorruptCallsTest, DeletionTrashesRegularFilesOnlyAndKeepsTheRowWhenTheTrashRefuses)
{
    const fs::path& dir = photos.path();
    const fs::path photo = testing_kit::make_photo(dir, "photo.jpg");
    const fs::path kept = testing_kit::make_photo(dir, "kept.jpg");
    // A folder with a photo's name tells the check for regular files apart from one that goes by
    // the extension.
    fs::create_directories(dir / "folder.jpg");
    suite::CorruptImageStore& registry = startup->corrupt_image_db().get();
    // All four paths get a row, so the rows left at the end show which deletions cleared theirs.
    for (const auto& path : {photo, kept, dir / "folder.jpg", dir / "gone.jpg"}) {
        registry.add(path.string(), 1);
    }

    EXPECT_EQ(call("delete_corrupt_image", photo.string()), (ordered_json{{"ok", true}}));
    EXPECT_FALSE(fs::exists(photo));
    // A file that is already gone counts as deleted: its row goes and the desktop is not asked.
    EXPECT_EQ(call("delete_corrupt_image", (dir / "gone.jpg").string()), (ordered_json{{"ok", true}}));
    EXPECT_EQ(call("delete_corrupt_image", (dir / "folder.jpg").string())["ok"], false);
    EXPECT_TRUE(fs::is_directory(dir / "folder.jpg"));
    // From here the desktop refuses each request, which must keep both the file and its row.
    desktop->refuse = true;
    EXPECT_EQ(call("delete_corrupt_image", kept.string()),
              (ordered_json{{"ok", false}, {"error", "refused by the desktop"}}));
    EXPECT_TRUE(fs::exists(kept));

    EXPECT_EQ(registered(), (std::set<std::string>{kept.string(), (dir / "folder.jpg").string()}));
    // The two requests are for the regular files; the missing file and the folder were settled
    // without the desktop.
    EXPECT_EQ(desktop->requests(), (std::vector<std::string>{"trash " + photo.string(), "trash " + kept.string()}));
}

TEST_F(CorruptCallsTest, FileManagerViewerAndDefaultProgramGetOnlyWhatTheyShould)
{
    const fs::path& dir = photos.path();
    const fs::path loaded = testing_kit::make_photo(dir, "loaded.jpg");
    testing_kit::TempFolder elsewhere;
    const fs::path other = testing_kit::make_photo(elsewhere.path(), "other.jpg");
    // An executable script outside the opened folder is the case that must not reach the default
    // program.
    const fs::path script = testing_kit::write_file(elsewhere.path() / "run.sh", "#!/bin/sh\n", 0755);
    (void)open_and_finish(dir);

    EXPECT_EQ(call("open_file_location", loaded.string()), (ordered_json{{"ok", true}}));
    // The file is missing but its folder exists, so the folder is opened in place of selecting the
    // file. In the next call the folder is missing too, which gives the error.
    EXPECT_EQ(call("open_file_location", (dir / "gone.jpg").string()), (ordered_json{{"ok", true}}));
    EXPECT_EQ(call("open_file_location", (dir / "no-folder" / "gone.jpg").string()),
              (ordered_json{{"error", "Path not found"}}));

    EXPECT_EQ(call("open_viewer_by_path", loaded.string()), ordered_json(nullptr));
    // The photo is the only one in the opened folder, so its index is 0.
    EXPECT_EQ(viewer_opened, (std::vector<std::size_t>{0}));
    // A photo that is not in the current list has no index for the viewer; it goes to the default
    // program and the answer says so with `fallback`.
    EXPECT_EQ(call("open_viewer_by_path", other.string()), (ordered_json{{"ok", true}, {"fallback", true}}));
    // The script makes the call itself fail, so the table is used directly; `call` would count
    // that as a test failure.
    EXPECT_TRUE(table.call("open_viewer_by_path", nlohmann::json::array({script.string()})).error.has_value());

    // The full list, in order, also shows what was not requested: nothing for the missing folder,
    // the photo shown in the viewer or the script.
    EXPECT_EQ(desktop->requests(), (std::vector<std::string>{"reveal " + loaded.string(), "folder " + dir.string(),
                                                             "default " + other.string()}));
    desktop->refuse = true;
    EXPECT_EQ(call("open_file_location", loaded.string()), (ordered_json{{"error", "refused by the desktop"}}));
}

TEST_F(CorruptCallsTest, TheOneStarListCoversEveryCachedPhotoRatedOne)
{
    EXPECT_EQ(call("get_1star_images"), ordered_json::array());
    const fs::path photo = testing_kit::make_photo(photos.path(), "one.jpg");
    // The rows go straight into the cache, and "gone.jpg" is never made on disk, so the list must
    // come from the cache and not from a look at the folder.
    cache_rows({photo, photos.path() / "gone.jpg"}, suite::ImageMeta{.w = 64, .h = 48, .rating = 1});
    cache_rows({photos.path() / "five.jpg"}, suite::ImageMeta{.w = 64, .h = 48, .rating = 5});
    const ordered_json list = call("get_1star_images");
    ASSERT_EQ(list.size(), 2U);
    for (const auto& record : list) {
        EXPECT_EQ(record.size(), 15U);
        EXPECT_EQ(record["width"], 64);
        EXPECT_EQ(record["detection_date"], "");
        // The size is read from the disk: the existing photo has one, and the missing file has
        // null.
        EXPECT_EQ(record["file_size"].is_null(), record["filepath"] != photo.string());
    }
    // Listing photos rated one must not add them to the registry of corrupt images.
    EXPECT_TRUE(registered().empty());
}

} // namespace
} // namespace vistaro::testing
