// The host's writes over real photos with the real ExifTool, a real imagecache.db and a
// geocache.db made here: every field form read back (hostile and non-Latin values, IPTC that was
// Latin-1, GPS signs), refused photos leaving record, cache row and page alone, the painters'
// groups and the append and replace rules, also for photos whose records are not loaded yet.
#include "vistaro/host/tests/host_fixture.hpp"

#include "suite/exiftool/iptc_limits.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/iptc_check.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/tag_reader.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cctype>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_kit::PhotoFormat;
using testing_kit::read_list;
using testing_kit::read_tag;
using vistaro::testing::cached;
using vistaro::testing::HostTest;
using vistaro::testing::photo_values;
using vistaro::testing::pushes;

// Makes geocache.db in the data folder with one custom POI and the cached place near it.
void make_geocache(const fs::path& data, const std::string& poi, double lat, double lon, const std::string& country,
                   const std::string& city, const std::string& state = "")
{
    // OPEN_CREATE makes the file when the data folder has none. The tables are created without IF
    // NOT EXISTS, so a second call for the same folder throws; each test calls this once, before
    // its first save of a POI.
    SQLite::Database db{(data / "geocache.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    db.exec("CREATE TABLE custom_poi (name TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL)");
    db.exec("CREATE TABLE geocache (lat REAL NOT NULL, lon REAL NOT NULL, country TEXT, state TEXT, city TEXT, "
            "sublocation TEXT)");
    // The POI name is bound rather than pasted into the SQL, so a name holding a quote goes in
    // unchanged.
    SQLite::Statement add{db, "INSERT INTO custom_poi VALUES (?, ?, ?)"};
    add.bind(1, poi);
    add.bind(2, lat);
    add.bind(3, lon);
    add.exec();
    // The sub-location is always the empty string, and the state is too unless the caller passes
    // one. Tests rely on these gaps: a POI with an empty part must not wipe what the photo already
    // holds there.
    SQLite::Statement place{db, "INSERT INTO geocache VALUES (?, ?, ?, ?, ?, '')"};
    // The place gets exactly the POI's coordinates, so the lookup near the POI finds it at
    // distance zero.
    place.bind(1, lat);
    place.bind(2, lon);
    place.bind(3, country);
    place.bind(4, state);
    place.bind(5, city);
    place.exec();
}

// A city of 58 bytes: whole in XMP, cut to 32 bytes in IPTC.
const std::string LONG_CITY = "Llanfairpwllgwyngyll-gogerychwyrndrobwll-llantysilio-gogog";
using Keywords = std::vector<std::string>;
// The two copies of the keyword list. Tests that compare the rest of a photo before and after a
// save pass these as the tags that may differ.
const std::vector<std::string> KEYWORD_TAGS{"IPTC:Keywords", "XMP-dc:Subject"};

// Returns what another program wrote into a photo: country, sub-location and description in XMP
// only (the description in two languages, one with a line break), the long city whole in XMP and
// cut in IPTC, keywords holding "_" and a space in both copies, and fields the suite does not model.
testing_kit::PhotoSpec foreign_photo()
{
    // The IPTC city goes through the suite's own cutting function, so the fixture holds the same
    // shortened text the suite would derive from the whole name. "Wales" and "Station " have no
    // IPTC copy, and the trailing space is deliberate: a save that trimmed it or added the missing
    // copy would show up as a change.
    return {.tags = {{"XMP-photoshop:City", LONG_CITY},
                     {"IPTC:City", suite::cut_for_iptc("IPTC:City", LONG_CITY).text},
                     {"XMP-photoshop:Country", "Wales"},
                     {"XMP-iptcCore:Location", "Station "},
                     {"XMP-dc:Description", "Platform sign\nat dawn"},
                     {"XMP-dc:Description-de", "Bahnsteig"},
                     {"IPTC:Keywords", "golden_hour"},
                     {"IPTC:Keywords", "New York"},
                     {"XMP-dc:Subject", "golden_hour"},
                     {"XMP-dc:Subject", "New York"},
                     {"XMP-dc:Creator", "Ann"},
                     {"XMP-photoshop:Instructions", "Credit Jane."}}};
}

// Returns the body the viewer's Save sends for a panel that shows the record `info` untouched: a
// field the record does not fill goes as null.
ordered_json page_body(const ordered_json& info)
{
    ordered_json body;
    for (const char* key : {"poi", "country", "state", "city", "sublocation", "description", "keywords"}) {
        // A missing key becomes null, which the save takes as "not edited", while an empty string
        // is a value of its own. The body carries neither a position nor "keywords_shown"; tests
        // that need those add them.
        body[key] = info.contains(key) ? info[key] : ordered_json(nullptr);
    }
    return body;
}

// Makes the host's ExifTool a stand-in that answers nothing to a run whose argument file holds
// the line `line` and hands every other run to the real ExifTool.
void refuse_runs_holding(const fs::path& data, vistaro::StartupValues& startup, const std::string& line)
{
    // The script looks at the argument after each "-@", which names an argument file. In grep, -x
    // and -F demand that a whole line equals the text literally, and -e keeps a text such as
    // "-json" from being read as a grep option. A match exits with 1 and prints nothing; otherwise
    // exec hands over the unchanged arguments. The line is pasted between single quotes, so it
    // must not hold a single quote itself. The mode 0755 makes the file executable.
    const fs::path program = testing_kit::write_file(
        data / "exiftool-stand-in",
        "#!/bin/sh\nprevious=\nfor argument in \"$@\"; do\n"
        "  if [ \"$previous\" = \"-@\" ] && grep -qxF -e '" + line + "' \"$argument\"; then exit 1; fi\n"
        "  previous=$argument\ndone\nexec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n",
        0755);
    // The path has to be in config.json before ExifTool is initialised again, or the host would go
    // on with the program it had. A test may call this twice: the second script takes the place of
    // the first, with another line to refuse.
    testing_kit::write_file(data / "config.json", json{{"exiftool_path", program.string()}}.dump());
    startup.exiftool().init_exiftool();
}

// Each value would go wrong in its own way if it reached ExifTool's argument file unescaped, and
// the Japanese country cannot be expressed in Latin-1, the encoding the photo's IPTC starts in.
// Every form field is then read back from the file by a separate read.
TEST_F(HostTest, ViewerSaveWritesHostileAndNonLatinValuesExactlyIntoLatinOneIptc)
{
    const fs::path photo = testing_kit::make_photo(
        photos.path(), "a.jpg",
        {.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Keywords", "café"}}, .iptc_latin1 = true});
    open_and_finish(photos.path());
    const std::size_t idx = index_of(photo);
    // "x\n-if\n1" would become three arguments, the second being ExifTool's -if option. A line
    // starting with "#" is a comment in an argument file, and "-n" as a line of its own is an
    // option. The keyword list mixes in a padded entry and an empty one to show the clean-up.
    json posted = {{"idx", idx},
                 {"poi", "x\n-if\n1"},
                 {"country", "東京"},
                 {"state", " lead and trail "},
                 {"city", "Café $x @y"},
                 {"sublocation", "#not a comment"},
                 {"description", "two\nlines \"q\""},
                 {"keywords", {" beach ", "", "Ölberg", "-n"}}};
    ordered_json body = posted;
    const ordered_json info = api->save_viewer_fields(static_cast<long long>(idx), body);
    // An ASSERT is needed here: the record is const, and reading a missing key from a const JSON
    // object is undefined, so the test must stop on an error reply.
    ASSERT_FALSE(info.contains("error")) << info.dump();
    EXPECT_EQ(info["city"], "Café $x @y");
    // Keywords are trimmed and empty ones dropped, so four posted entries become three: " beach "
    // turns into "beach" and "" disappears.
    EXPECT_EQ(info["keywords"], ordered_json({"beach", "Ölberg", "-n"}));
    EXPECT_EQ(read_tag(photo, "XMP-iptcExt:LocationShownLocationName"), "x\n-if\n1");
    EXPECT_EQ(read_tag(photo, "IPTC:Country-PrimaryLocationName"), "東京");
    // Unlike a keyword, a text field keeps its leading and trailing spaces.
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:State"), " lead and trail ");
    EXPECT_EQ(read_tag(photo, "IPTC:City"), "Café $x @y");
    EXPECT_EQ(read_tag(photo, "IPTC:Sub-location"), "#not a comment");
    EXPECT_EQ(read_tag(photo, "IPTC:Caption-Abstract"), "two\nlines \"q\"");
    // Both copies must agree and keep the posted order, because readers may take either one.
    EXPECT_EQ(read_list(photo, "IPTC:Keywords"), (std::vector<std::string>{"beach", "Ölberg", "-n"}));
    EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{"beach", "Ölberg", "-n"}));
    EXPECT_EQ(cached(data.path(), photo, "city"), "Café $x @y");
    // The cache row stores the list as JSON text with a space after each comma and with non-ASCII
    // letters unescaped. The library's plain dump() leaves out that space, so this text has to be
    // compared literally.
    EXPECT_EQ(cached(data.path(), photo, "keywords"), R"(["beach", "Ölberg", "-n"])");
}

// EXIF keeps a coordinate as an unsigned number plus a reference letter, XMP as a signed number,
// so one saved value has to come out in two shapes. The second half checks that a coordinate which
// is no valid number stops the whole save, its text fields included.
TEST_F(HostTest, SavedPositionsTakeTheirSignsAndBadCoordinatesWriteNothing)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.jpg");
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    // The longitude is the integer 0 on purpose: it is a real position on the prime meridian and
    // must be told apart from a missing value, and from a value that has to be floating point.
    ordered_json good = {{"gps_lat", -33.86}, {"gps_lon", 0}, {"country", nullptr}, {"state", nullptr},
                         {"city", nullptr}, {"sublocation", nullptr}, {"poi", nullptr}};
    EXPECT_TRUE(api->save_all_fields(idx, good));
    const testing_kit::ReadOptions numeric{.numeric = true};
    // -33.86 is split into 33.86 and "S" for EXIF. The zero longitude counts as not negative and
    // so gets "E".
    EXPECT_EQ(read_tag(photo, "GPS:GPSLatitude", numeric), "33.86");
    EXPECT_EQ(read_tag(photo, "GPS:GPSLatitudeRef", numeric), "S");
    EXPECT_EQ(read_tag(photo, "GPS:GPSLongitudeRef", numeric), "E");
    EXPECT_EQ(read_tag(photo, "XMP-exif:GPSLatitude", numeric), "-33.86");
    EXPECT_EQ(api->get_image_info(idx)["gps_lat"], -33.86);
    // A string, a latitude above 90 and a null. The null comes last because its save is accepted,
    // so "Nowhere" may be in the file after it; run earlier, it would spoil the check that the
    // refused saves left no city.
    for (const json& bad : {json("52.1"), json(91.0), json(nullptr)}) {
        ordered_json data = {{"gps_lat", bad}, {"gps_lon", 13.4}, {"city", "Nowhere"}};
        ordered_json reply = api->save_viewer_fields(idx, data);
        if (bad.is_null()) {
            EXPECT_FALSE(reply.contains("error")) << reply.dump(); // one coordinate alone: no position
        } else {
            EXPECT_TRUE(reply["error"].get<std::string>().starts_with("Save failed: ")) << reply.dump();
            // The city was valid, yet it must be absent: the coordinates are checked before
            // anything is written.
            EXPECT_FALSE(read_tag(photo, "IPTC:City").has_value());
        }
    }
    // The accepted save carried a longitude of 13.4 without a latitude. The old pair has to
    // survive whole, not be mixed with the lone new number.
    EXPECT_EQ(api->get_image_info(idx)["gps_lat"], -33.86);
}

TEST_F(HostTest, AFileExifToolRefusesGetsTheFailureAnswerAndChangesNothing)
{
    // The name ends in .jpg, so the scan lists the file and it gets an index, but its content is
    // plain text that ExifTool will not write as a JPEG.
    const fs::path text = testing_kit::write_file(photos.path() / "not-a-photo.jpg", "hello");
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(text));
    // Record and cache row are captured before the save, so the comparison afterwards shows that
    // the failed write did not leak its values into either of them.
    const ordered_json before = api->get_image_info(idx);
    const auto row_before = cached(data.path(), text, "city");
    ordered_json fields = {{"city", "Berlin"}, {"keywords", {"x"}}};
    // The reply is the host's prefix followed by ExifTool's own message with the file's path. The
    // viewer shows this text, so it is compared whole.
    EXPECT_EQ(api->save_viewer_fields(idx, fields).dump(),
              ordered_json({{"error", "Failed to write EXIF data: Error: Not a valid JPG (looks more like a TXT) - " +
                                          text.string()}})
                  .dump());
    // This save answers with a plain false instead of an error object.
    EXPECT_FALSE(api->save_image_edits(idx, "words", std::nullopt));
    EXPECT_EQ(api->get_image_info(idx), before);
    EXPECT_EQ(cached(data.path(), text, "city"), row_before);
    // Only one photo is open, so 99 is out of range. This answer and the next come from checks on
    // the arguments, not from ExifTool.
    EXPECT_EQ(api->save_poi_for_image(99, "x").dump(), R"({"error":"Invalid image index"})");
    EXPECT_EQ(api->save_poi_for_image(idx, "").dump(), R"({"error":"No POI name"})");
}

TEST_F(HostTest, CustomPoisBringTheirPositionAndKeepPlacePartsTheyLack)
{
    // The POI's place has country and city but an empty state and sub-location, the two parts the
    // photo holds already. The result must be a mix: Germany and Berlin from the POI, Brandenburg
    // and Mitte from the photo.
    make_geocache(data.path(), "Tower", 52.5208, 13.4094, "Germany", "Berlin");
    const fs::path photo = testing_kit::make_photo(
        photos.path(), "a.jpg", {.tags = {{"IPTC:Province-State", "Brandenburg"}, {"IPTC:Sub-location", "Mitte"}}});
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    const ordered_json info = api->save_poi_for_image(idx, "Tower");
    ASSERT_FALSE(info.contains("error")) << info.dump();
    // The reply is the updated record, so it shows the merged place without another request.
    EXPECT_EQ(info["city"], "Berlin");
    EXPECT_EQ(info["sublocation"], "Mitte");
    EXPECT_EQ(info["gps_lat"], 52.5208);
    EXPECT_EQ(read_tag(photo, "IPTC:Province-State"), "Brandenburg");
    EXPECT_EQ(read_tag(photo, "IPTC:Sub-location"), "Mitte");
    EXPECT_EQ(read_tag(photo, "IPTC:Country-PrimaryLocationName"), "Germany");
    // The viewer's save fills only the empty parts and takes the POI's position.
    ordered_json fields = {{"poi", " Tower "}, {"country", "Deutschland"}, {"city", ""}};
    // The typed country wins over the POI's "Germany", while the empty city is filled with
    // "Berlin".
    const ordered_json saved = api->save_viewer_fields(idx, fields);
    EXPECT_EQ(saved["country"], "Deutschland");
    EXPECT_EQ(saved["city"], "Berlin");
    // The POI is looked up by its trimmed name, but the text is saved as typed, with both spaces.
    EXPECT_EQ(saved["poi"], " Tower ");
}

TEST_F(HostTest, AViewerSavesPoiFillsOnlyThePartsThePhotoLacksWhereThePageSentNone)
{
    // This POI has a state as well, so the test can tell a null state that the photo already fills
    // from one that it lacks.
    make_geocache(data.path(), "Tower", 52.5208, 13.4094, "Germany", "Berlin", "Land Berlin");
    const fs::path held = testing_kit::make_photo(photos.path(), "held.jpg",
                                                  {.tags = {{"XMP-photoshop:State", "Brandenburg"}}});
    const fs::path bare = testing_kit::make_photo(photos.path(), "bare.jpg");
    open_and_finish(photos.path());
    // The panel sends no state (its record does not fill that field).
    for (const auto& [photo, state] : {std::pair{held, "Brandenburg"}, std::pair{bare, "Land Berlin"}}) {
        SCOPED_TRACE(photo.filename().string());
        // Three kinds of input in one body: an empty country that the POI fills, a null state that
        // is decided by looking at the photo, and a city given by the page.
        ordered_json body = {{"poi", "Tower"}, {"country", ""}, {"state", nullptr}, {"city", "Berlin"}};
        EXPECT_FALSE(api->save_viewer_fields(static_cast<long long>(index_of(photo)), body).contains("error"));
        EXPECT_EQ(read_tag(photo, "XMP-photoshop:State"), state);
        EXPECT_EQ(read_tag(photo, "XMP-photoshop:Country"), "Germany");
    }
}

// One paint call is split by whether a photo already has a position: photos with one get the place
// names alone, the others get names and coordinates. A photo that ExifTool refuses must cost only
// itself an error entry, not the rest of the call.
TEST_F(HostTest, LocationPainterWritesTwoGroupsAndLeavesRefusedPhotosAlone)
{
    const fs::path with_gps =
        testing_kit::make_photo(photos.path(), "gps.jpg", {.gps = testing_kit::GpsPosition{48.1, 11.5}});
    const fs::path without = testing_kit::make_photo(photos.path(), "plain.png", {.format = PhotoFormat::Png});
    const fs::path refused = testing_kit::write_file(photos.path() / "text.jpg", "hello");
    // Scanned only: no record is loaded, so the has-GPS test reads the files.
    store->scan(photos.path(), false);
    const auto ig = index_of(with_gps);
    const auto ip = index_of(without);
    const auto ir = index_of(refused);
    // A latitude of 0 must count as given. The empty state and the null city stand for nothing to
    // paint, so they must not clear what a photo holds.
    const ordered_json location = {{"name", "Brunnen"}, {"lat", 0}, {"lon", -0.5}, {"country", "Österreich"},
                                   {"state", ""}, {"city", nullptr}, {"sublocation", "Ecke"}};
    // Index 99 does not exist and is dropped silently, which is why four requested indices give
    // two updates and one error.
    const ordered_json reply = api->methods().call("paint_location", json::array({json::array({ig, ip, ir, 99}), location})).value;
    EXPECT_EQ(reply["updated"], 2);
    ASSERT_EQ(reply["errors"].size(), 1u);
    EXPECT_EQ(reply["errors"][0]["idx"], ir);
    // The photo's own 48.1 survives although the painted location has a latitude of 0; the names
    // still reach this photo, as its sub-location shows.
    EXPECT_EQ(read_tag(with_gps, "GPS:GPSLatitude", {.numeric = true}), "48.1");
    // The other group takes the position: -0.5 is stored as 0.5 with the reference "W".
    EXPECT_EQ(read_tag(without, "GPS:GPSLongitudeRef", {.numeric = true}), "W");
    EXPECT_EQ(read_tag(without, "GPS:GPSLongitude", {.numeric = true}), "0.5");
    EXPECT_EQ(read_tag(without, "XMP-photoshop:Country"), "Österreich");
    EXPECT_EQ(read_tag(with_gps, "IPTC:Sub-location"), "Ecke");
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ig))["gps_lat"], 48.1);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ip))["gps_lon"], -0.5);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ir))["country"], "");
    EXPECT_EQ(cached(data.path(), without, "country"), "Österreich");
    // The refused photo may have no cache row at all or one with an empty country; value_or
    // accepts both.
    EXPECT_EQ(cached(data.path(), refused, "country").value_or(""), "");
    // Every photo asked for goes back to the page, the refused one as the host now knows it.
    const auto pushed = pushes(page->scripts());
    // The whole call makes a single push, although it ran in two groups. Its first argument is the
    // list of records and its second is -1.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0][1], -1);
    ASSERT_EQ(pushed[0][0].size(), 3u);
    EXPECT_TRUE(pushed[0][0][0].contains("personal"));
    // Nothing valid: no run, no push.
    EXPECT_EQ(api->methods().call("paint_location", json::array({json::array({99}), location})).value.dump(),
              R"({"updated":0,"errors":[]})");
    // A latitude that is a string is no position, and with no names either there is nothing to
    // paint, so the photo is not counted.
    EXPECT_EQ(api->methods().call("paint_location", json::array({json::array({ip}), {{"lat", "x"}, {"lon", 1}}})).value["updated"], 0);
    // The recorded scripts pile up over the test, so a count that is still one proves that the
    // last two calls pushed nothing.
    EXPECT_EQ(pushes(page->scripts()).size(), 1u);
}

// The count in the reply means "is now as asked", not "was written". A photo that needs no change
// is therefore reported as updated, while its bytes must stay the same.
TEST_F(HostTest, ALocationPaintWithNothingNewCountsEveryPhotoUpdatedAndWritesNothing)
{
    const fs::path placed = testing_kit::make_photo(
        photos.path(), "placed.jpg", {.gps = testing_kit::GpsPosition{48.1, 11.5}, .tags = {{"IPTC:City", "Graz"}}});
    const fs::path plain = testing_kit::make_photo(photos.path(), "plain.png", {.format = PhotoFormat::Png});
    open_and_finish(photos.path());
    const auto ia = index_of(placed);
    const auto ib = index_of(plain);
    const std::string placed_bytes = testing_kit::read_file(placed);
    const std::string plain_bytes = testing_kit::read_file(plain);
    // Every field empty and no position; then only a position for a photo that already has one.
    const struct {
        // The expected count is taken from the number of indices, so a new case needs no separate
        // result. The last case names only the placed photo, because the plain one has no position
        // and would really be written.
        std::vector<long long> indices;
        ordered_json location;
    } cases[] = {
        {{static_cast<long long>(ia), static_cast<long long>(ib)},
         {{"name", ""}, {"country", ""}, {"state", ""}, {"city", ""}, {"sublocation", ""}, {"lat", nullptr},
          {"lon", nullptr}}},
        {{static_cast<long long>(ia), static_cast<long long>(ib)}, ordered_json::object()},
        {{static_cast<long long>(ia)}, {{"lat", 1.5}, {"lon", 2.5}}},
    };
    for (const auto& c : cases) {
        const ordered_json reply =
            api->methods().call("paint_location", json::array({c.indices, c.location})).value;
        // The reply is compared as text, which also fixes the order of its keys and shows that the
        // error list is present even when empty.
        EXPECT_EQ(reply.dump(), ordered_json({{"updated", c.indices.size()}, {"errors", json::array()}}).dump())
            << c.location.dump();
    }
    EXPECT_EQ(testing_kit::read_file(placed), placed_bytes);
    EXPECT_EQ(testing_kit::read_file(plain), plain_bytes);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ia))["city"], "Graz");
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ia))["gps_lat"], 48.1);
}

TEST_F(HostTest, KeywordAppendMergesOntoWhatTheFilesHoldAndReplaceSetsTheList)
{
    // "dog" is in the file twice and "Beach" has a capital letter, so the append has to deal with
    // an existing duplicate and with a keyword that differs only in case.
    const fs::path a = testing_kit::make_photo(
        photos.path(), "a.jpg", {.tags = {{"IPTC:Keywords", "Beach"}, {"IPTC:Keywords", "dog"}, {"IPTC:Keywords", "dog"}}});
    const fs::path b = testing_kit::make_photo(photos.path(), "b.tif", {.format = PhotoFormat::Tiff,
                                                                         .tags = {{"XMP-dc:Subject", "tree"}}});
    // The records are not loaded by this scan, so the append has to read the current lists from
    // the files. If it started from the empty records, "tree" and "Beach" would be lost.
    store->scan(photos.path(), false);
    // Which photo comes first depends on the scan. The autocomplete check below therefore has two
    // expected texts: beach and dog are counted twice, tree and Beach once, and ties follow the
    // first photo's list.
    const auto ia = index_of(a);
    const auto ib = index_of(b);
    ordered_json reply =
        api->methods().call("paint_keywords", json::array({json::array({ia, ib}), {" beach ", "", "dog"}})).value;
    EXPECT_EQ(reply.dump(), R"({"updated":2,"errors":[]})");
    // Traced: the file's Beach, dog, dog collapses to Beach, dog. The posted " beach " is trimmed
    // and added, since the comparison is case-sensitive; the empty entry is dropped, and "dog" is
    // already there.
    EXPECT_EQ(read_list(a, "IPTC:Keywords"), (std::vector<std::string>{"Beach", "dog", "beach"}));
    EXPECT_EQ(read_list(b, "XMP-dc:Subject"), (std::vector<std::string>{"tree", "beach", "dog"}));
    // Equal counts keep the order first met in index order.
    EXPECT_EQ(api->methods().call("get_keyword_autocomplete", json::array()).value.dump(),
              ib < ia ? R"({"keywords":["beach","dog","tree","Beach"]})" : R"({"keywords":["dog","beach","Beach","tree"]})");
    reply = api->methods().call("paint_keywords", json::array({json::array({ib}), {"sea", "sea"}, "replace"})).value;
    EXPECT_EQ(reply["updated"], 1);
    // Replace writes the list as given, a repeated keyword included. Only append merges
    // duplicates.
    EXPECT_EQ(read_list(b, "XMP-dc:Subject"), (std::vector<std::string>{"sea", "sea"}));
    // Record and row hold what the photo is read as after the write: each keyword once.
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ib))["keywords"], ordered_json({"sea"}));
    EXPECT_EQ(cached(data.path(), b, "keywords"), R"(["sea"])");
    // After trimming nothing is left, so the call ends with no photo counted and no error.
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({json::array({ia}), {" ", ""}})).value.dump(),
              R"({"updated":0,"errors":[]})");
    // A keyword that is a number instead of a string leads to no write either.
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({json::array({ia}), {1}})).value["updated"], 0);
    // Two pushes, from the append and the replace. The two calls without usable keywords must not
    // add to them.
    EXPECT_EQ(pushes(page->scripts()).size(), 2u);
}

TEST_F(HostTest, HeicPhotosCarryThePaintedValuesInTheirXmp)
{
    // Writing HEIC depends on how libvips was built on this machine, so the test is skipped rather
    // than failed where the fixture cannot be made.
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot write HEIC here";
    }
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.heic", {.format = PhotoFormat::Heic});
    open_and_finish(photos.path());
    const auto idx = index_of(photo);
    const ordered_json reply = api->methods().call(
        "paint_location", json::array({json::array({idx}), {{"country", "日本"}, {"city", "Kyōto"}}})).value;
    EXPECT_EQ(reply["updated"], 1);
    // The checks read XMP alone, as that is where a HEIC photo carries these values. The non-ASCII
    // city also shows that the text gets there unharmed.
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:City"), "Kyōto");
    const ordered_json keywords =
        api->methods().call("paint_keywords", json::array({json::array({idx}), {"tempel"}})).value;
    EXPECT_EQ(keywords["updated"], 1);
    EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{"tempel"}));
    EXPECT_EQ(api->get_image_info(static_cast<long long>(idx))["city"], "Kyōto");
}

// Each kind of save runs on a photo full of foreign values, and everything outside the tags it may
// edit is compared before and after. A save that rewrote all fields from the record would cut,
// trim or duplicate some of them.
TEST_F(HostTest, SavesPaintsAndThePersonalTagLeaveEveryValueTheyDidNotEditAsItWas)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "foreign.jpg", foreign_photo());
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    const ordered_json info = api->get_image_info(idx);
    // The record holds what the photo holds.
    EXPECT_EQ(info["city"], LONG_CITY);
    EXPECT_EQ(info["country"], "Wales");
    EXPECT_EQ(info["sublocation"], "Station ");
    EXPECT_EQ(info["description"], "Platform sign\nat dawn");
    EXPECT_EQ(info["keywords"], ordered_json({"golden_hour", "New York"}));

    // Saved as shown: nothing differs, nothing is run, the file stays as it was.
    const std::string bytes = testing_kit::read_file(photo);
    // The body is the record sent back unchanged, so comparing it with the photo must find no
    // difference, not even for the city, whose IPTC copy is shorter than its XMP copy.
    ordered_json body = page_body(info);
    ASSERT_FALSE(api->save_viewer_fields(idx, body).contains("error"));
    EXPECT_EQ(testing_kit::read_file(photo), bytes);

    // "edited" names the tags that are left out of the before-and-after comparison, so a tag
    // missing from it must not change. "keywords" is the list expected in both copies once the
    // step has run.
    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> edited;
        Keywords keywords;
    };
    // The steps share one photo and depend on their order: each expected list is the one before it
    // plus what the step adds, from two keywords up to five with "private".
    const std::vector<Step> steps{
        {"the viewer adds a keyword",
         [&] {
             // The first step can still use the record read at the start, since nothing has been
             // written since. The last step has to fetch it anew, or its body would carry the old
             // keyword list and undo the steps between.
             ordered_json added = page_body(info);
             added["keywords"].push_back("beach");
             EXPECT_FALSE(api->save_viewer_fields(idx, added).contains("error"));
         },
         KEYWORD_TAGS, {"golden_hour", "New York", "beach"}},
        {"the Keyword Painter appends",
         [&] {
             EXPECT_EQ(api->methods().call("paint_keywords", json::array({json::array({idx}), {"sunset"}})).value.dump(),
                       R"({"updated":1,"errors":[]})");
         },
         KEYWORD_TAGS, {"golden_hour", "New York", "beach", "sunset"}},
        {"the Personal Tag",
         [&] {
             // Marking a photo adds the keyword "private" to both lists and sets the XMP label, so
             // three tags may change here.
             EXPECT_EQ(api->methods().call("toggle_personal", json::array({json::array({idx}), true})).value["updated"], 1);
         },
         {"IPTC:Keywords", "XMP-dc:Subject", "XMP-xmp:Label"}, {"golden_hour", "New York", "beach", "sunset", "private"}},
        {"the viewer edits the description alone",
         [&] {
             ordered_json described = page_body(api->get_image_info(idx));
             described["description"] = "Edited";
             EXPECT_FALSE(api->save_viewer_fields(idx, described).contains("error"));
         },
         {"IPTC:Caption-Abstract", "XMP-dc:Description"}, {"golden_hour", "New York", "beach", "sunset", "private"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The baseline is taken again for each step, so that the changes of earlier steps are not
        // blamed on a later one.
        const auto before = photo_values(photo, step.edited);
        step.run();
        EXPECT_EQ(photo_values(photo, step.edited), before);
        EXPECT_EQ(read_list(photo, "IPTC:Keywords"), step.keywords);
        EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), step.keywords);
    }
    EXPECT_EQ(read_tag(photo, "XMP-dc:Description"), "Edited");
    EXPECT_EQ(read_tag(photo, "IPTC:Caption-Abstract"), "Edited");
    // The edit goes to the default language; the German text beside it has to survive.
    EXPECT_EQ(read_tag(photo, "XMP-dc:Description-de"), "Bahnsteig");
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:City"), LONG_CITY);
    // The country existed in XMP only. No step edited it, so none may have added an IPTC copy.
    EXPECT_FALSE(read_tag(photo, "IPTC:Country-PrimaryLocationName").has_value());
    EXPECT_EQ(cached(data.path(), photo, "city"), LONG_CITY);
}

// The parameter is the name of one real file; every test of this class runs once for each of them.
class HostRealFiles : public HostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostRealFiles, EverySaveChangesOnlyItsFieldsAndLeavesASecondIptcRecordOut)
{
    // "written" lists the IPTC tags whose change is allowed and, outside HEIC, expected.
    // "position" tells when 51.48 must be found as the latitude: "always" for the viewer, which
    // sets a position even over an old one, and "where_none" for the Location Painter, which
    // leaves an existing one alone.
    struct Step {
        const char* name;
        std::function<bool(long long idx)> run;  // returns whether the photo was written
        std::vector<std::string> written;        // the IPTC tags the step writes
        enum { none, always, where_none } position = none;  // when the step writes a position too
    };
    const std::vector<Step> steps{
        {"viewer",
         [&](long long idx) {
             ordered_json body = page_body(api->get_image_info(idx));
             body["city"] = "Los Angeles";
             body["keywords"] = ordered_json::array({"football"});
             return !api->save_viewer_fields(idx, body).contains("error");
         },
         {"IPTC:City", "IPTC:Keywords"}},
        {"viewer-position",
         [&](long long idx) {
             // The untouched record supplies the other fields, so city and position are the only
             // differences between this body and the photo.
             ordered_json body = page_body(api->get_image_info(idx));
             body["city"] = "Cardiff";
             body["gps_lat"] = 51.48;
             body["gps_lon"] = -3.18;
             return !api->save_viewer_fields(idx, body).contains("error");
         },
         {"IPTC:City"}, Step::always},
        {"keyword-painter",
         [&](long long idx) {
             return api->methods().call("paint_keywords", json::array({json::array({idx}), {"sunset"}})).value["updated"] == 1;
         },
         {"IPTC:Keywords"}},
        {"keyword-replace",
         [&](long long idx) {
             return api->methods()
                        .call("paint_keywords", json::array({json::array({idx}), {"a", "b"}, "replace"}))
                        .value["updated"] == 1;
         },
         {"IPTC:Keywords"}},
        {"location-painter",
         [&](long long idx) {
             const ordered_json place{{"country", "Wales"}, {"city", "Cardiff"}, {"lat", 51.48}, {"lon", -3.18}};
             return api->methods().call("paint_location", json::array({json::array({idx}), place})).value["updated"] == 1;
         },
         {"IPTC:Country-PrimaryLocationName", "IPTC:City"}, Step::where_none},
        {"personal-tag",
         [&](long long idx) {
             return api->methods().call("toggle_personal", json::array({json::array({idx}), true})).value["updated"] == 1;
         },
         {"IPTC:Keywords"}},
        {"rating", [&](long long idx) { return api->methods().call("set_rating", json::array({idx, 4})).value == true; }, {}},
    };
    const std::string& name = GetParam();
    std::vector<fs::path> copies;
    for (const Step& step : steps) {
        // Each step gets its own copy, so no step sees what another one wrote. The step's name in
        // front keeps the copies apart in the one folder, and all are made before the folder is
        // opened, so that they get an index.
        copies.push_back(testing_kit::copy_real_file(name, photos.path(), std::string{step.name} + "-" + name));
    }
    open_and_finish(photos.path());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        const auto before = testing_kit::iptc_state(copies[i]);
        const std::string bytes = testing_kit::read_file(copies[i]);
        const auto idx = static_cast<long long>(index_of(copies[i]));
        // This has to be read before the step runs: afterwards the painter's own position would
        // look as if it had been there all along.
        const bool had_position = !api->get_image_info(idx)["gps_lat"].is_null();
        const bool wrote = steps[i].run(idx);
        // For these two names either outcome passes; any other file must be written by every step.
        // A step that reports failure is then held to leaving the bytes alone.
        EXPECT_TRUE(wrote || name == "bigtiff.tif" || name == "riff-video-named-jpg.jpg");
        if (!wrote) {
            // A file ExifTool cannot write (a BigTIFF, a video under a photo's name) stays as it was.
            EXPECT_EQ(testing_kit::read_file(copies[i]), bytes);
            continue;
        }
        const auto after = testing_kit::iptc_state(copies[i]);
        // An empty list means that no IPTC dataset outside the step's own tags was changed, added
        // or lost.
        EXPECT_EQ(testing_kit::unwritten_iptc_changes(before, after, steps[i].written), std::vector<std::string>{});
        // Compared with the state before, so warnings a real file already had do not count, only
        // those the save brought in.
        EXPECT_EQ(testing_kit::new_warnings(before, after), std::vector<std::string>{});
        EXPECT_FALSE(testing_kit::has_empty_keyword(after));
        // HEIC photos are left out because their values go to XMP; the other formats must hold an
        // IPTC copy of each written tag.
        if (!name.ends_with(".heic")) {
            for (const auto& tag : steps[i].written) {
                EXPECT_TRUE(after.datasets.contains(tag)) << tag;
            }
        }
        if (steps[i].position == Step::always || (steps[i].position == Step::where_none && !had_position)) {
            // The position reached EXIF, in a command of its own.
            EXPECT_EQ(read_tag(copies[i], "GPS:GPSLatitude", {.numeric = true}), "51.48");
        }
    }
}

// GoogleTest allows only letters, digits and underscores in a test name, so "bigtiff.tif" becomes
// "bigtiff_tif". Names must also be unique: two files that differ only in such characters would
// clash.
INSTANTIATE_TEST_SUITE_P(EveryRealFile, HostRealFiles, ::testing::ValuesIn(testing_kit::real_file_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string label = info.param;
                             for (char& c : label) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have for non-ASCII bytes.
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                                     c = '_';
                                 }
                             }
                             return label;
                         });

TEST_F(HostTest, AViewerSaveWritesOnlyTheFieldsThatDifferAndBothCopiesOfThose)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "foreign.jpg", foreign_photo());
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    // Starting from the full record leaves exactly three differences: a changed city, a state the
    // photo did not have and a cleared sub-location.
    ordered_json body = page_body(api->get_image_info(idx));
    body["city"] = "Bangor";
    body["state"] = "Gwynedd";
    body["sublocation"] = ""; // cleared by the user
    // These five are the tags the save may touch. The same list is used for the comparison after
    // it, so the XMP-only country, both descriptions, the keywords and the creator are all
    // covered.
    const auto before = photo_values(photo, {"IPTC:City", "XMP-photoshop:City", "IPTC:Province-State",
                                             "XMP-photoshop:State", "XMP-iptcCore:Location"});
    const ordered_json reply = api->save_viewer_fields(idx, body);
    ASSERT_FALSE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(reply["city"], "Bangor");
    EXPECT_EQ(reply["country"], "Wales");
    EXPECT_EQ(photo_values(photo, {"IPTC:City", "XMP-photoshop:City", "IPTC:Province-State", "XMP-photoshop:State",
                                   "XMP-iptcCore:Location"}),
              before);
    const auto tags = testing_kit::read_tags(photo, {"IPTC:City", "XMP-photoshop:City", "IPTC:Province-State",
                                                     "XMP-photoshop:State", "XMP-iptcCore:Location"});
    // The sub-location is missing from the expected map: clearing a field removes its tag instead
    // of leaving an empty one. The city, which was cut in IPTC before, now fits whole in both
    // copies.
    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"IPTC:City", "Bangor"},
                                                        {"XMP-photoshop:City", "Bangor"},
                                                        {"IPTC:Province-State", "Gwynedd"},
                                                        {"XMP-photoshop:State", "Gwynedd"}}));
}

TEST_F(HostTest, ASaveOfAPhotoThatCannotBeReadWritesNothingAndSaysWhy)
{
    const fs::path photo = testing_kit::make_photo(
        photos.path(), "a.jpg", {.tags = {{"XMP-photoshop:City", "Lyon"}, {"XMP-dc:Subject", "quai"}}});
    // With no record loaded, the save cannot fall back on earlier values and depends on its own
    // read of the photo.
    store->scan(photos.path(), false);
    // Runs that ask for JSON output are the reads, so from here on the host cannot learn what the
    // photo holds, while ExifTool could still write it.
    refuse_runs_holding(data.path(), *startup, "-json");
    const auto idx = static_cast<long long>(index_of(photo));
    const std::string bytes = testing_kit::read_file(photo);
    // Without what the photo holds now, no edit can be applied to it.
    ordered_json body = {{"poi", nullptr}, {"city", ""}, {"description", "Quai de Saône"},
                         {"keywords", json::array({"quai", "pont"})}, {"keywords_shown", json::array({"quai"})}};
    const ordered_json reply = api->save_viewer_fields(idx, body);
    EXPECT_EQ(reply.value("error", ""), "Failed to write EXIF data: The photo could not be read, so it was not written: "
                                        "ExifTool gave no answer")
        << reply.dump();
    EXPECT_EQ(testing_kit::read_file(photo), bytes);
    // This save path needs the same read and reports the failure as false.
    EXPECT_FALSE(api->save_all_fields(idx, {{"description", "x"}}));
}

TEST_F(HostTest, KeywordAppendWritesNoPhotoWhoseReadGaveNoAnswer)
{
    const fs::path jpeg = testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"IPTC:Keywords", "dog"}}});
    const fs::path heic = testing_kit::copy_real_file("phone-heic-with-gps.heic", photos.path(), "b.heic");
    // The keyword is put in by the real ExifTool before the refusing script is installed. It is
    // the word an append that took the failed read for an empty list would wipe out.
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original", "-XMP-dc:Subject=own_words", heic.string()}).exit_code, 0);
    store->scan(photos.path(), false);
    const auto ia = index_of(jpeg);
    const auto ib = index_of(heic);
    // The HEIC photos' read gives no answer while the others' does.
    refuse_runs_holding(data.path(), *startup, "-fast");
    const std::string bytes = testing_kit::read_file(heic);
    // The failing photo is named first, to show that its error does not keep the one after it from
    // being painted.
    const ordered_json reply =
        api->methods().call("paint_keywords", json::array({json::array({ib, ia}), {"sea"}})).value;
    EXPECT_EQ(reply["updated"], 1) << reply.dump();
    ASSERT_EQ(reply["errors"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["errors"][0]["idx"], ib);
    EXPECT_EQ(reply["errors"][0]["error"], "The photo could not be read, so it was not written");
    // Equal bytes prove that the photo was not written at all, rather than written with a merged
    // list.
    EXPECT_EQ(testing_kit::read_file(heic), bytes);
    EXPECT_EQ(read_list(jpeg, "IPTC:Keywords"), (Keywords{"dog", "sea"}));
    // With no read answering at all, every photo is an error entry and none is written.
    refuse_runs_holding(data.path(), *startup, "-json");
    const ordered_json none =
        api->methods().call("paint_keywords", json::array({json::array({ib, ia}), {"sun"}})).value;
    EXPECT_EQ(none["updated"], 0);
    EXPECT_EQ(none["errors"].size(), 2u);
    // "sun" is missing and the "sea" of the earlier paint is still there.
    EXPECT_EQ(read_list(jpeg, "IPTC:Keywords"), (Keywords{"dog", "sea"}));
}

// Makes another program's change to `photo` with the real ExifTool (the file time moves on, as
// such a program leaves it): `args` are its assignments.
void another_program_writes(const fs::path& photo, std::vector<std::string> args)
{
    // The options go in front of the assignments. The charset option makes ExifTool treat the IPTC
    // text as UTF-8, and -overwrite_original avoids a backup copy in the photo folder.
    args.insert(args.begin(), {"-q", "-overwrite_original", "-charset", "iptc=UTF8"});
    args.push_back(photo.string());
    const auto run = testing_kit::run_exiftool(args);
    // ASSERT needs a function returning void and leaves only this function: the test is marked as
    // failed, but its caller carries on.
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// Returns the photo's inode: a write replaces the file, so a new inode means it was written.
ino_t inode_of(const fs::path& photo)
{
    // The struct starts zeroed, so a failed stat returns inode 0 after reporting the failure.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    struct stat info{};
    EXPECT_EQ(::stat(photo.c_str(), &info), 0);
    return info.st_ino;
}

// The page's record is out of date at every save here. A save must work out the user's edit from
// what the page showed and apply that edit to what the file holds now, so that the other program's
// change and the user's both survive.
TEST_F(HostTest, EverySaveAppliesOnlyItsEditsToWhatAnotherProgramWroteSinceTheRead)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "foreign.jpg", foreign_photo());
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    const ordered_json all = json::array({idx});

    // One round is: read the record, let another program write "other", then call "save" with the
    // record from before that write. "edited" is what the save itself may change, and "keywords"
    // is the merged result in both copies.
    struct Step {
        const char* what;
        std::vector<std::string> other;   // what another program writes after the page's read
        std::function<void(const ordered_json& shown)> save; // the save, given the record the page showed
        std::vector<std::string> edited;  // the tags the save may change
        Keywords keywords;                // the keywords in both copies afterwards
    };
    const auto viewer = [&](ordered_json body) {
        const ordered_json reply = api->save_viewer_fields(idx, body);
        EXPECT_FALSE(reply.contains("error")) << reply.dump();
    };
    // Starts with all seven fields null, meaning not edited, and lets the given edits replace some
    // of them. A body made this way cannot carry old values back into the photo.
    const auto nothing_but = [](ordered_json edits) {
        ordered_json body = {{"poi", nullptr}, {"country", nullptr}, {"state", nullptr}, {"city", nullptr},
                             {"sublocation", nullptr}, {"description", nullptr}, {"keywords", nullptr}};
        body.update(edits);
        return body;
    };
    // The steps build on each other. After the first, the file has golden_hour, New York, c from
    // the other program and d from the viewer; the next ones go on from that list, so their order
    // cannot be changed.
    const std::vector<Step> steps{
        {"the viewer adds a keyword",
         {"-IPTC:Keywords+=c", "-XMP-dc:Subject+=c", "-IPTC:City=Cardiff", "-XMP-photoshop:City=Cardiff"},
         [&](const ordered_json& shown) {
             // The page never saw "c". It shows two keywords and sends three, so the difference is
             // "d" alone; writing the sent list as it is would delete "c".
             ordered_json keywords = shown["keywords"];
             keywords.push_back("d");
             viewer(nothing_but({{"keywords", keywords}, {"keywords_shown", shown["keywords"]}}));
         },
         KEYWORD_TAGS, {"golden_hour", "New York", "c", "d"}},
        {"the viewer removes a keyword",
         {"-IPTC:Keywords+=e", "-XMP-dc:Subject+=e", "-XMP-photoshop:Country=Cymru"},
         [&](const ordered_json& shown) {
             // "golden_hour" is shown but not sent, so it is the one removed. The file's new "e"
             // is in neither list, which must not be taken as a removal.
             viewer(nothing_but({{"keywords", json::array({"New York", "c", "d"})}, {"keywords_shown", shown["keywords"]}}));
         },
         KEYWORD_TAGS, {"New York", "c", "d", "e"}},
        {"the viewer edits the description alone",
         {"-IPTC:City=Swansea", "-XMP-photoshop:City=Swansea", "-IPTC:Keywords-=e", "-XMP-dc:Subject-=e"},
         [&](const ordered_json&) { viewer(nothing_but({{"description", "Edited"}})); },
         {"IPTC:Caption-Abstract", "XMP-dc:Description"}, {"New York", "c", "d"}},
        {"the Keyword Painter appends",
         {"-IPTC:Keywords+=f", "-XMP-dc:Subject+=f", "-XMP-iptcCore:Location=Pier"},
         [&](const ordered_json&) {
             EXPECT_EQ(api->methods().call("paint_keywords", json::array({all, {"sunset"}})).value.dump(),
                       R"({"updated":1,"errors":[]})");
         },
         KEYWORD_TAGS, {"New York", "c", "d", "f", "sunset"}},
        {"the Location Painter paints a country and a position",
         {"-IPTC:Keywords+=g", "-XMP-dc:Subject+=g", "-GPSLatitude=51.48", "-GPSLatitudeRef=N", "-GPSLongitude=3.18",
          "-GPSLongitudeRef=W", "-XMP-dc:Description-x-default=Moved on"},
         [&](const ordered_json&) {
             // The other program has just given the photo a position, so the painted 1.5 and 2.5
             // must not replace it. Only the country is painted, even though the host's record
             // still shows no position.
             EXPECT_EQ(api->methods()
                           .call("paint_location", json::array({all, {{"country", "Wales"}, {"lat", 1.5}, {"lon", 2.5}}}))
                           .value.dump(),
                       R"({"updated":1,"errors":[]})");
         },
         {"IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"}, {"New York", "c", "d", "f", "sunset", "g"}},
        {"the Personal Tag marks the photo",
         {"-IPTC:Keywords+=h", "-XMP-dc:Subject+=h", "-IPTC:City=Conwy", "-XMP-photoshop:City=Conwy"},
         [&](const ordered_json&) {
             EXPECT_EQ(api->methods().call("toggle_personal", json::array({all, true})).value.dump(),
                       R"({"updated":1,"errors":[]})");
         },
         {"IPTC:Keywords", "XMP-dc:Subject", "XMP-xmp:Label"}, {"New York", "c", "d", "f", "sunset", "g", "h", "private"}},
        {"the Keyword Painter replaces every keyword",
         {"-IPTC:City=Rhyl", "-XMP-photoshop:City=Rhyl", "-XMP-dc:Creator=Bob"},
         [&](const ordered_json&) {
             // Replace is the one keyword edit that ignores the file's list, yet the city and
             // creator changed just before must stay.
             EXPECT_EQ(api->methods().call("paint_keywords", json::array({all, {"x", "y"}, "replace"})).value.dump(),
                       R"({"updated":1,"errors":[]})");
         },
         KEYWORD_TAGS, {"x", "y"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // This must come before the other program's write, since it plays the page that was loaded
        // earlier.
        const ordered_json shown = api->get_image_info(idx);
        another_program_writes(photo, step.other);
        // Taken after the other program's write, so its changes belong to the state that the save
        // has to preserve.
        const auto before = photo_values(photo, step.edited);
        step.save(shown);
        EXPECT_EQ(photo_values(photo, step.edited), before);
        EXPECT_EQ(read_list(photo, "IPTC:Keywords"), step.keywords);
        EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), step.keywords);
        // The record has to take in the other program's keywords as well, not just the ones this
        // save added.
        EXPECT_EQ(api->get_image_info(idx)["keywords"], ordered_json(step.keywords));
    }
    // The other program had set "Cymru" in the second step, so "Wales" is the painter's work.
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:Country"), "Wales");
    EXPECT_EQ(read_tag(photo, "GPS:GPSLatitude", {.numeric = true}), "51.48");
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:City"), "Rhyl");
    // The viewer wrote "Edited" in the third step and the other program replaced it in the fifth.
    // No later save may bring the older text back.
    EXPECT_EQ(read_tag(photo, "XMP-dc:Description"), "Moved on");
    EXPECT_EQ(api->get_image_info(idx)["city"], "Rhyl");
    EXPECT_EQ(cached(data.path(), photo, "city"), "Rhyl");
}

// The photo already holds everything these calls ask for, in both copies. Each call must notice
// that by comparing and still report success.
TEST_F(HostTest, ASaveOrPaintThatChangesNothingRunsNoWrite)
{
    const fs::path photo = testing_kit::make_photo(
        photos.path(), "a.jpg",
        {.gps = testing_kit::GpsPosition{48.1, 11.5},
         .tags = {{"IPTC:City", "Graz"}, {"XMP-photoshop:City", "Graz"}, {"IPTC:Keywords", "sea"},
                  {"XMP-dc:Subject", "sea"}, {"IPTC:Keywords", "private"}, {"XMP-dc:Subject", "private"},
                  {"XMP-xmp:Label", "private"}}});
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    const ordered_json all = json::array({idx});
    // Equal bytes alone would not reveal a rewrite that produces the same content; a changed inode
    // does.
    const ino_t inode = inode_of(photo);
    const std::string bytes = testing_kit::read_file(photo);
    ordered_json untouched = {{"poi", nullptr}, {"country", nullptr}, {"state", nullptr}, {"city", nullptr},
                              {"sublocation", nullptr}, {"description", nullptr}, {"keywords", nullptr}};
    EXPECT_FALSE(api->save_viewer_fields(idx, untouched).contains("error"));
    // The two lists hold the same keywords in a different order. Nothing was added or removed
    // between them, so this is no edit, and the order in the file stays.
    ordered_json same = {{"city", "Graz"}, {"keywords", json::array({"private", "sea"})},
                         {"keywords_shown", json::array({"sea", "private"})}};
    EXPECT_FALSE(api->save_viewer_fields(idx, same).contains("error"));
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({all, {"sea"}})).value["updated"], 1);
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({all, {"sea", "private"}, "replace"})).value["updated"], 1);
    // The city matches and the photo has a position, so the painted coordinates are not applied
    // and nothing remains to be written.
    EXPECT_EQ(api->methods().call("paint_location", json::array({all, {{"city", "Graz"}, {"lat", 1}, {"lon", 2}}})).value["updated"], 1);
    EXPECT_EQ(api->methods().call("toggle_personal", json::array({all, true})).value["updated"], 1);
    EXPECT_EQ(inode_of(photo), inode);
    EXPECT_EQ(testing_kit::read_file(photo), bytes);
}

// The digest records which IPTC data the XMP was last in step with. The saves may refresh it only
// where that does not hide a disagreement that was there before them.
TEST_F(HostTest, TheSavesKeepTheIptcDigestByWhatTheirReadFoundInThePhoto)
{
    const std::string zeros(32, '0');
    // An editor changed the IPTC after the XMP and left the all-zero digest, and the same digest on
    // a photo without IPTC records.
    const fs::path newer_iptc = testing_kit::make_photo(
        photos.path(), "newer.jpg",
        {.tags = {{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Lyon"}, {"Photoshop:IPTCDigest", zeros}}});
    const fs::path no_iptc = testing_kit::make_photo(
        photos.path(), "plain.jpg", {.tags = {{"XMP-photoshop:City", "Lyon"}, {"Photoshop:IPTCDigest", zeros}}});
    open_and_finish(photos.path());
    const auto in = static_cast<long long>(index_of(newer_iptc));
    const auto ip = static_cast<long long>(index_of(no_iptc));
    // Makes sure that the fixture starts with a stale digest; otherwise the same check after the
    // saves would prove nothing.
    ASSERT_EQ(testing_kit::iptc_digest_current(newer_iptc), false);

    // Both photos go into one call, so the decision about the digest has to be made for each photo
    // and not once for the whole run.
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({json::array({in, ip}), {"added"}})).value.dump(),
              R"({"updated":2,"errors":[]})");
    ordered_json described = {{"description", "Quai"}};
    EXPECT_FALSE(api->save_viewer_fields(in, described).contains("error"));
    EXPECT_FALSE(api->save_viewer_fields(ip, described).contains("error"));
    // The stale digest stays stale, so readers still take the newer IPTC city; the IPTC the writes
    // made in the other photo is current.
    EXPECT_EQ(testing_kit::iptc_digest_current(newer_iptc), false);
    // ExifTool's MWG tags prefer the IPTC value when the digest does not match and the XMP value
    // when it does. A save that refreshed the digest here would switch the answer from "Paris" to
    // "Lyon", although nobody edited the city.
    EXPECT_EQ(testing_kit::read_tags(newer_iptc, {"MWG:City"}, {.extra_args = {"-use", "MWG"}}),
              (std::map<std::string, std::string>{{"MWG:City", "Paris"}}));
    // This photo had no IPTC before, so what is there now comes from the saves themselves and
    // cannot disagree with an older edit.
    EXPECT_EQ(testing_kit::iptc_digest_current(no_iptc), true);
    EXPECT_EQ(read_list(no_iptc, "IPTC:Keywords"), Keywords{"added"});
}

} // namespace
