// The host's small calls through its method table over real photos and a real imagecache.db:
// image_info, the server base, the host-side view, the menus through a recording window control
// and the location choices of the loaded photos.
#include "vistaro/host/tests/host_fixture.hpp"
#include "vistaro/host/tests/recording_window_control.hpp"

#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"

#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::HostTest;
using vistaro::testing::RecordingWindowControl;

// Returns the answer of a page call, failing the test on an error answer.
ordered_json call(vistaro::VistaroAPI& api, const std::string& method, json args = json::array())
{
    const vistaro::MethodAnswer answer = api.methods().call(method, args);
    // The check does not stop the test: on an error answer the failure is noted with the error
    // text and the caller goes on with whatever value came back.
    EXPECT_FALSE(answer.error) << method << ": " << answer.error.value_or("");
    return answer.value;
}

// A record with every field set.
suite::ImageMeta full_meta()
{
    suite::ImageMeta meta;
    meta.w = 4000;
    meta.h = 2250;
    // 4000 / 2250 is 1.7777..., so an answer of 1.778 proves the rounding to three places.
    meta.aspect = 4000.0 / 2250.0;
    meta.country = "Germany";
    meta.state = "Berlin";
    meta.city = "Berlin";
    meta.sublocation = "Mitte";
    meta.poi = "Fernsehturm";
    meta.description = "Abend \"am\" Turm";
    meta.keywords = {"tower", "Berlin"};
    meta.rating = 4;
    meta.date = "2024:07:15 14:30:22";
    meta.gps_lat = 52.5208;
    meta.gps_lon = 13.4094;
    meta.personal = 1;
    meta.persons = {"Ann"};
    return meta;
}

TEST_F(HostTest, ImageInfoHasItsEighteenKeysWithDisplayDateAndRoundedAspect)
{
    // The file holds one byte and no picture, so the values expected for it below can only come
    // from the row put into the cache for it.
    const fs::path a = testing_kit::write_file(photos.path() / "a.jpg", "x");
    cache_rows({a}, full_meta());
    const fs::path b = testing_kit::make_photo(photos.path(), "b.jpg");
    open_and_finish(photos.path());
    const std::size_t ia = index_of(a);
    // Comparing the dumped text instead of single fields also fixes the order of the keys and the
    // escaping of the quotes in the description. The date loses its time and turns from 2024:07:15
    // into 07/15/24.
    EXPECT_EQ(call(*api, "get_image_info", {ia}).dump(),
              R"({"idx":)" + std::to_string(ia) + R"(,"name":"a.jpg","path":")" + a.string() +
                  R"(","w":4000,"h":2250,"aspect":1.778,"country":"Germany","state":"Berlin","city":"Berlin","sublocation":"Mitte",)"
                  R"("poi":"Fernsehturm","keywords":["tower","Berlin"],"description":"Abend \"am\" Turm","rating":4,)"
                  R"("date":"07/15/24","gps_lat":52.5208,"gps_lon":13.4094,"persons":["Ann"]})");
    // A photo without metadata still answers every field checked here with a typed empty value,
    // such as "" or 0.0 or an empty list, and not with null.
    const ordered_json plain = call(*api, "get_image_info", {index_of(b)});
    EXPECT_EQ(plain["date"], "");
    EXPECT_EQ(plain["aspect"], 1.333);
    EXPECT_EQ(plain["gps_lat"], 0.0);
    EXPECT_EQ(plain["persons"], ordered_json::array());
    // Two photos are open, so 2 is one past the last index. An index out of range is a normal null
    // answer, while an argument of the wrong type, the text "0" below, is an error answer. That
    // one goes to the table directly because call() would fail the test on it.
    EXPECT_EQ(call(*api, "get_image_info", {2}), nullptr);
    EXPECT_EQ(call(*api, "get_image_info", {-1}), nullptr);
    EXPECT_TRUE(api->methods().call("get_image_info", {"0"}).error);
    EXPECT_EQ(call(*api, "get_image_count"), 2);
}

TEST_F(HostTest, TheBatchReadTakesUnmarkedUtf8IptcAsUtf8AndLatin1AsLatin1)
{
    const fs::path agency = testing_kit::make_photo(
        photos.path(), "agency.jpg",
        {.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Caption-Abstract", "© Agentur"}, {"IPTC:Keywords", "Bahnhofstraße"},
                  {"IPTC:Keywords", "Ça va"}},
         .iptc_unmarked_utf8 = true});
    // Written as Latin-1, this city gives the bytes C3 BC after the Z, which would also read as
    // the UTF-8 form of "Zürich". The keyword "café" ends in a lone E9, which is not valid UTF-8.
    // The decision is made for the whole photo, so that one keyword keeps the city from being read
    // as UTF-8.
    const fs::path legacy = testing_kit::make_photo(
        photos.path(), "legacy.jpg", {.tags = {{"IPTC:City", "ZÃ¼rich"}, {"IPTC:Keywords", "café"}}, .iptc_latin1 = true});
    open_and_finish(photos.path());
    const ordered_json info = call(*api, "get_image_info", {index_of(agency)});
    EXPECT_EQ(info["city"], "Zürich");
    EXPECT_EQ(info["description"], "© Agentur");
    EXPECT_EQ(info["keywords"], ordered_json::array({"Bahnhofstraße", "Ça va"}));
    const ordered_json old = call(*api, "get_image_info", {index_of(legacy)});
    EXPECT_EQ(old["city"], "ZÃ¼rich") << "one value not UTF-8: the photo's IPTC stays Latin-1";
    EXPECT_EQ(old["keywords"], ordered_json::array({"café"}));
}

TEST_F(HostTest, ThumbBaseIsTheServersAddressOfTheCurrentGeneration)
{
    // Before a folder is opened the base is that of generation 0. Opening one moves it to
    // generation 1, and the answer of the opening must already carry the new address.
    EXPECT_EQ(call(*api, "get_thumb_base"), server->base_address(0));
    testing_kit::make_photo(photos.path(), "a.jpg");
    const ordered_json opened = open_and_finish(photos.path());
    EXPECT_EQ(call(*api, "get_thumb_base"), opened["base"]);
    EXPECT_EQ(call(*api, "get_thumb_base"), server->base_address(1));
}

TEST_F(HostTest, ViewCallsFilterSortAndGroupOnTheHost)
{
    auto berlin = full_meta();
    auto rome = full_meta();
    rome.country = "Italy";
    rome.city = "Roma";
    rome.rating = 5;
    rome.keywords = {"beach"};
    rome.date = "2025:01:01 00:00:00";
    // This record has a rating of 1 and no place, keywords or date, so a rating filter of 2 or
    // more drops it and it adds nothing to the filter options.
    auto plain = suite::ImageMeta{};
    plain.rating = 1;
    const fs::path a = testing_kit::write_file(photos.path() / "a.jpg", "x");
    const fs::path b = testing_kit::write_file(photos.path() / "b.jpg", "x");
    const fs::path c = testing_kit::write_file(photos.path() / "c.jpg", "x");
    cache_rows({a}, berlin);
    cache_rows({b}, rome);
    cache_rows({c}, plain);
    open_and_finish(photos.path());
    const std::string ia = std::to_string(index_of(a));
    const std::string ib = std::to_string(index_of(b));
    // Keywords are offered in lower case, each once and sorted, so "Berlin" becomes "berlin"
    // although two photos could differ in case. Places are joined as city and country.
    EXPECT_EQ(call(*api, "get_filter_options").dump(),
              R"({"keywords":["beach","berlin","tower"],"locations":["Berlin, Germany","Roma, Italy"]})");
    // The second argument is the lowest rating kept: 4 keeps the ratings 4 and 5 and drops 1. The
    // null in third place means no keyword filter, and the last argument splits the result into
    // one group per country.
    EXPECT_EQ(call(*api, "apply_view", json::array({"", 4, nullptr, "date", false, "country"})).dump(),
              R"({"groups":[{"label":"Germany","indices":[)" + ia + R"(]},{"label":"Italy","indices":[)" + ib +
                  R"(]}],"total":2})");
    // With the later arguments left out there is one group with an empty label, and the photo of
    // 2025 comes before the one of 2024.
    EXPECT_EQ(call(*api, "apply_view", json::array({"", 2})).dump(),
              R"({"groups":[{"label":"","indices":[)" + ib + "," + ia + R"(]}],"total":2})");
    EXPECT_EQ(call(*api, "apply_view").at("total"), 3);
    // The keyword filter matches a part of a keyword in any case, so "TOW" finds "tower". A list
    // entry that is not a text, as in the last check, makes the whole call an error.
    EXPECT_EQ(call(*api, "apply_view", json::array({"", 0, {"TOW"}})).dump(),
              R"({"groups":[{"label":"","indices":[)" + ia + R"(]}],"total":1})");
    EXPECT_TRUE(api->methods().call("apply_view", json::array({"", 0, {1}})).error);
}

TEST_F(HostTest, MenuCallsGoThroughTheWindowControl)
{
    // No control has been set by this test yet, and the call answers the same empty text as a
    // cancelled dialog.
    EXPECT_EQ(call(*api, "browse_folder"), "");
    const auto control = std::make_shared<RecordingWindowControl>();
    api->set_window_control(control);
    // Without an open folder there is no photo to show, so the control must not be asked for a
    // viewer.
    call(*api, "start_slideshow", {0});
    EXPECT_TRUE(control->requests().empty());
    testing_kit::write_file(photos.path() / "a.jpg", "x");
    testing_kit::write_file(photos.path() / "b.jpg", "x");
    open_and_finish(photos.path());
    // With two photos open, 1 is a valid start and is passed on. The values 7 and -1 and the
    // missing argument all start the slideshow at 0, which gives the three equal requests in the
    // list below.
    call(*api, "start_slideshow", {1});
    call(*api, "start_slideshow", {7});
    call(*api, "start_slideshow", {-1});
    call(*api, "start_slideshow");
    control->set_dialog([] { return std::optional<std::string>{"/home/ann/Fotos 2024"}; });
    EXPECT_EQ(call(*api, "browse_folder"), "/home/ann/Fotos 2024");
    control->set_dialog([] { return std::optional<std::string>{}; });
    EXPECT_EQ(call(*api, "browse_folder"), "");
    // A dialog that throws must not reach the page as an error. The page gets the empty text of a
    // cancelled dialog and the reason goes to standard output as one line.
    control->set_dialog([]() -> std::optional<std::string> { throw std::runtime_error{"no display"}; });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(*api, "browse_folder"), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "browse_folder error: no display\n");
    call(*api, "page_idle");
    call(*api, "exit_app");
    EXPECT_EQ(control->requests(),
              (std::vector<std::string>{"open_viewer 1 slideshow", "open_viewer 0 slideshow", "open_viewer 0 slideshow",
                                        "open_viewer 0 slideshow", "choose_folder", "choose_folder", "choose_folder",
                                        "collect_page_garbage", "destroy_all_windows"}));
}

TEST_F(HostTest, ViewerRequestsAreCheckedAndTracedBeforeTheyReachTheWindowControl)
{
    const auto control = std::make_shared<RecordingWindowControl>();
    api->set_window_control(control);
    testing_kit::write_file(photos.path() / "a.jpg", "x");
    testing_kit::write_file(photos.path() / "b.jpg", "x");
    open_and_finish(photos.path());
    // What the log holds so far is cut off later by its length, so only the lines written by the
    // calls below are compared.
    const std::string log_before = testing_kit::read_file(data.path() / "viewer_debug.log");
    // Only 1 is in range for two photos. Unlike the slideshow, a single viewer does not fall back
    // to the first photo: -1 and 2 are logged as invalid and never reach the control.
    for (const long long idx : {1LL, -1LL, 2LL})
        call(*api, "open_viewer", {idx});
    api->close_viewer_windows();
    EXPECT_EQ(control->requests(), (std::vector<std::string>{"open_viewer 1 single", "close_viewers"}));
    const std::string log = testing_kit::read_file(data.path() / "viewer_debug.log").substr(log_before.size());
    std::vector<std::string> lines;
    // Log lines end in CR LF, and the part up to the first "] " is dropped because it is not the
    // message. The step of 2 passes over the two line-end characters.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        const std::string line = log.substr(at, end - at);
        lines.push_back(line.substr(line.find("] ") + 2));
        at = end + 2;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"open_viewer called, idx=1", "open_viewer called, idx=-1",
                                               "open_viewer: invalid idx -1, total=2", "open_viewer called, idx=2",
                                               "open_viewer: invalid idx 2, total=2"}));
}

TEST_F(HostTest, AboutIsANewRecordOnEveryCall)
{
    // The test changes the record it received and asks again, since an earlier answer must not
    // show up in a later one. The version is compared as a fixed text and has to be updated here
    // when it changes.
    ordered_json about = call(*api, "show_about");
    EXPECT_EQ(about["name"], "Vistaro");
    EXPECT_EQ(about["version"], "1.36");
    EXPECT_EQ(about["credits"].size(), 3u);
    about["name"] = "changed";
    EXPECT_EQ(call(*api, "show_about")["name"], "Vistaro");
}

TEST_F(HostTest, LocationChoicesWithoutAStoreComeFromTheLoadedPhotos)
{
    cache_rows({testing_kit::write_file(photos.path() / "a.jpg", "x")}, full_meta());
    open_and_finish(photos.path());
    EXPECT_EQ(call(*api, "get_custom_pois"), ordered_json::array());
    // The photo's own POI, "Fernsehturm", does not join "pois", while its country, state, city and
    // sublocation each fill their list.
    EXPECT_EQ(call(*api, "get_location_autocomplete").dump(),
              R"({"pois":[],"countries":["Germany"],"cities_by_country":{"Germany":["Berlin"]},)"
              R"("states_by_country":{"Germany":["Berlin"]},"sublocations_by_city":{"Berlin":["Mitte"]}})");
    EXPECT_EQ(call(*api, "search_downloaded_pois", {"Fe"}), ordered_json::array());
    // A null query counts as nothing to search for and gives an empty list, not an error answer.
    EXPECT_EQ(call(*api, "search_downloaded_pois", {nullptr}), ordered_json::array());
    EXPECT_EQ(api->geocache_path(), data.path() / "geocache.db");
}

} // namespace
