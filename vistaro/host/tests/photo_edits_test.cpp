// The host's writes over real photos with the real ExifTool, a real imagecache.db and a
// geocache.db made here: every field form read back (hostile and non-Latin values, IPTC that was
// Latin-1, GPS signs), refused photos leaving record, cache row and page alone, the painters'
// groups and the append and replace rules, also for photos whose records are not loaded yet.
#include "vistaro/host/tests/host_fixture.hpp"

#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_kit::PhotoFormat;
using testing_kit::read_list;
using testing_kit::read_tag;
using vistaro::testing::cached;
using vistaro::testing::HostTest;
using vistaro::testing::pushes;

// Makes geocache.db in the data folder with one custom POI and the cached place near it.
void make_geocache(const fs::path& data, const std::string& poi, double lat, double lon, const std::string& country,
                   const std::string& city)
{
    SQLite::Database db{(data / "geocache.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    db.exec("CREATE TABLE custom_poi (name TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL)");
    db.exec("CREATE TABLE geocache (lat REAL NOT NULL, lon REAL NOT NULL, country TEXT, state TEXT, city TEXT, "
            "sublocation TEXT)");
    SQLite::Statement add{db, "INSERT INTO custom_poi VALUES (?, ?, ?)"};
    add.bind(1, poi);
    add.bind(2, lat);
    add.bind(3, lon);
    add.exec();
    SQLite::Statement place{db, "INSERT INTO geocache VALUES (?, ?, ?, '', ?, '')"};
    place.bind(1, lat);
    place.bind(2, lon);
    place.bind(3, country);
    place.bind(4, city);
    place.exec();
}

TEST_F(HostTest, ViewerSaveWritesHostileAndNonLatinValuesExactlyIntoLatinOneIptc)
{
    const fs::path photo = testing_kit::make_photo(
        photos.path(), "a.jpg",
        {.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Keywords", "café"}}, .iptc_latin1 = true});
    open_and_finish(photos.path());
    const std::size_t idx = index_of(photo);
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
    ASSERT_FALSE(info.contains("error")) << info.dump();
    EXPECT_EQ(info["city"], "Café $x @y");
    EXPECT_EQ(info["keywords"], ordered_json({"beach", "Ölberg", "-n"}));
    EXPECT_EQ(read_tag(photo, "XMP-iptcExt:LocationShownLocationName"), "x\n-if\n1");
    EXPECT_EQ(read_tag(photo, "IPTC:Country-PrimaryLocationName"), "東京");
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:State"), " lead and trail ");
    EXPECT_EQ(read_tag(photo, "IPTC:City"), "Café $x @y");
    EXPECT_EQ(read_tag(photo, "IPTC:Sub-location"), "#not a comment");
    EXPECT_EQ(read_tag(photo, "IPTC:Caption-Abstract"), "two\nlines \"q\"");
    EXPECT_EQ(read_list(photo, "IPTC:Keywords"), (std::vector<std::string>{"beach", "Ölberg", "-n"}));
    EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{"beach", "Ölberg", "-n"}));
    EXPECT_EQ(cached(data.path(), photo, "city"), "Café $x @y");
    EXPECT_EQ(cached(data.path(), photo, "keywords"), R"(["beach", "Ölberg", "-n"])");
}

TEST_F(HostTest, SavedPositionsTakeTheirSignsAndBadCoordinatesWriteNothing)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.jpg");
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    ordered_json good = {{"gps_lat", -33.86}, {"gps_lon", 0}, {"country", nullptr}, {"state", nullptr},
                         {"city", nullptr}, {"sublocation", nullptr}, {"poi", nullptr}};
    EXPECT_TRUE(api->save_all_fields(idx, good));
    const testing_kit::ReadOptions numeric{.numeric = true};
    EXPECT_EQ(read_tag(photo, "GPS:GPSLatitude", numeric), "33.86");
    EXPECT_EQ(read_tag(photo, "GPS:GPSLatitudeRef", numeric), "S");
    EXPECT_EQ(read_tag(photo, "GPS:GPSLongitudeRef", numeric), "E");
    EXPECT_EQ(read_tag(photo, "XMP-exif:GPSLatitude", numeric), "-33.86");
    EXPECT_EQ(api->get_image_info(idx)["gps_lat"], -33.86);
    for (const json& bad : {json("52.1"), json(91.0), json(nullptr)}) {
        ordered_json data = {{"gps_lat", bad}, {"gps_lon", 13.4}, {"city", "Nowhere"}};
        ordered_json reply = api->save_viewer_fields(idx, data);
        if (bad.is_null()) {
            EXPECT_FALSE(reply.contains("error")) << reply.dump(); // one coordinate alone: no position
        } else {
            EXPECT_TRUE(reply["error"].get<std::string>().starts_with("Save failed: ")) << reply.dump();
            EXPECT_FALSE(read_tag(photo, "IPTC:City").has_value());
        }
    }
    EXPECT_EQ(api->get_image_info(idx)["gps_lat"], -33.86);
}

TEST_F(HostTest, AFileExifToolRefusesGetsTheFailureAnswerAndChangesNothing)
{
    const fs::path text = testing_kit::write_file(photos.path() / "not-a-photo.jpg", "hello");
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(text));
    const ordered_json before = api->get_image_info(idx);
    const auto row_before = cached(data.path(), text, "city");
    ordered_json fields = {{"city", "Berlin"}, {"keywords", {"x"}}};
    EXPECT_EQ(api->save_viewer_fields(idx, fields).dump(), R"({"error":"Failed to write EXIF data"})");
    EXPECT_FALSE(api->save_image_edits(idx, "words", std::nullopt));
    EXPECT_EQ(api->get_image_info(idx), before);
    EXPECT_EQ(cached(data.path(), text, "city"), row_before);
    EXPECT_EQ(api->save_poi_for_image(99, "x").dump(), R"({"error":"Invalid image index"})");
    EXPECT_EQ(api->save_poi_for_image(idx, "").dump(), R"({"error":"No POI name"})");
}

TEST_F(HostTest, CustomPoisBringTheirPositionAndKeepPlacePartsTheyLack)
{
    make_geocache(data.path(), "Tower", 52.5208, 13.4094, "Germany", "Berlin");
    const fs::path photo = testing_kit::make_photo(
        photos.path(), "a.jpg", {.tags = {{"IPTC:Province-State", "Brandenburg"}, {"IPTC:Sub-location", "Mitte"}}});
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    const ordered_json info = api->save_poi_for_image(idx, "Tower");
    ASSERT_FALSE(info.contains("error")) << info.dump();
    EXPECT_EQ(info["city"], "Berlin");
    EXPECT_EQ(info["sublocation"], "Mitte");
    EXPECT_EQ(info["gps_lat"], 52.5208);
    EXPECT_EQ(read_tag(photo, "IPTC:Province-State"), "Brandenburg");
    EXPECT_EQ(read_tag(photo, "IPTC:Sub-location"), "Mitte");
    EXPECT_EQ(read_tag(photo, "IPTC:Country-PrimaryLocationName"), "Germany");
    // The viewer's save fills only the empty parts and takes the POI's position.
    ordered_json fields = {{"poi", " Tower "}, {"country", "Deutschland"}, {"city", ""}};
    const ordered_json saved = api->save_viewer_fields(idx, fields);
    EXPECT_EQ(saved["country"], "Deutschland");
    EXPECT_EQ(saved["city"], "Berlin");
    EXPECT_EQ(saved["poi"], " Tower ");
}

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
    const ordered_json location = {{"name", "Brunnen"}, {"lat", 0}, {"lon", -0.5}, {"country", "Österreich"},
                                   {"state", ""}, {"city", nullptr}, {"sublocation", "Ecke"}};
    const ordered_json reply = api->methods().call("paint_location", json::array({json::array({ig, ip, ir, 99}), location})).value;
    EXPECT_EQ(reply["updated"], 2);
    ASSERT_EQ(reply["errors"].size(), 1u);
    EXPECT_EQ(reply["errors"][0]["idx"], ir);
    EXPECT_EQ(read_tag(with_gps, "GPS:GPSLatitude", {.numeric = true}), "48.1");
    EXPECT_EQ(read_tag(without, "GPS:GPSLongitudeRef", {.numeric = true}), "W");
    EXPECT_EQ(read_tag(without, "GPS:GPSLongitude", {.numeric = true}), "0.5");
    EXPECT_EQ(read_tag(without, "XMP-photoshop:Country"), "Österreich");
    EXPECT_EQ(read_tag(with_gps, "IPTC:Sub-location"), "Ecke");
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ig))["gps_lat"], 48.1);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ip))["gps_lon"], -0.5);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ir))["country"], "");
    EXPECT_EQ(cached(data.path(), without, "country"), "Österreich");
    EXPECT_EQ(cached(data.path(), refused, "country").value_or(""), "");
    const auto pushed = pushes(page->scripts());
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0][1], -1);
    ASSERT_EQ(pushed[0][0].size(), 2u);
    EXPECT_TRUE(pushed[0][0][0].contains("personal"));
    // Nothing valid: no run, no push.
    EXPECT_EQ(api->methods().call("paint_location", json::array({json::array({99}), location})).value.dump(),
              R"({"updated":0,"errors":[]})");
    EXPECT_EQ(api->methods().call("paint_location", json::array({json::array({ip}), {{"lat", "x"}, {"lon", 1}}})).value["updated"], 0);
    EXPECT_EQ(pushes(page->scripts()).size(), 1u);
}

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
    const fs::path a = testing_kit::make_photo(
        photos.path(), "a.jpg", {.tags = {{"IPTC:Keywords", "Beach"}, {"IPTC:Keywords", "dog"}, {"IPTC:Keywords", "dog"}}});
    const fs::path b = testing_kit::make_photo(photos.path(), "b.tif", {.format = PhotoFormat::Tiff,
                                                                         .tags = {{"XMP-dc:Subject", "tree"}}});
    store->scan(photos.path(), false);
    const auto ia = index_of(a);
    const auto ib = index_of(b);
    ordered_json reply =
        api->methods().call("paint_keywords", json::array({json::array({ia, ib}), {" beach ", "", "dog"}})).value;
    EXPECT_EQ(reply.dump(), R"({"updated":2,"errors":[]})");
    EXPECT_EQ(read_list(a, "IPTC:Keywords"), (std::vector<std::string>{"Beach", "dog", "beach"}));
    EXPECT_EQ(read_list(b, "XMP-dc:Subject"), (std::vector<std::string>{"tree", "beach", "dog"}));
    // Equal counts keep the order first met in index order.
    EXPECT_EQ(api->methods().call("get_keyword_autocomplete", json::array()).value.dump(),
              ib < ia ? R"({"keywords":["beach","dog","tree","Beach"]})" : R"({"keywords":["dog","beach","Beach","tree"]})");
    reply = api->methods().call("paint_keywords", json::array({json::array({ib}), {"sea", "sea"}, "replace"})).value;
    EXPECT_EQ(reply["updated"], 1);
    EXPECT_EQ(read_list(b, "XMP-dc:Subject"), (std::vector<std::string>{"sea", "sea"}));
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ib))["keywords"], ordered_json({"sea", "sea"}));
    EXPECT_EQ(cached(data.path(), b, "keywords"), R"(["sea", "sea"])");
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({json::array({ia}), {" ", ""}})).value.dump(),
              R"({"updated":0,"errors":[]})");
    EXPECT_EQ(api->methods().call("paint_keywords", json::array({json::array({ia}), {1}})).value["updated"], 0);
    EXPECT_EQ(pushes(page->scripts()).size(), 2u);
}

TEST_F(HostTest, HeicPhotosCarryThePaintedValuesInTheirXmp)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot write HEIC here";
    }
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.heic", {.format = PhotoFormat::Heic});
    open_and_finish(photos.path());
    const auto idx = index_of(photo);
    const ordered_json reply = api->methods().call(
        "paint_location", json::array({json::array({idx}), {{"country", "日本"}, {"city", "Kyōto"}}})).value;
    EXPECT_EQ(reply["updated"], 1);
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:City"), "Kyōto");
    const ordered_json keywords =
        api->methods().call("paint_keywords", json::array({json::array({idx}), {"tempel"}})).value;
    EXPECT_EQ(keywords["updated"], 1);
    EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{"tempel"}));
    EXPECT_EQ(api->get_image_info(static_cast<long long>(idx))["city"], "Kyōto");
}

} // namespace
