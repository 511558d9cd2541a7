// The loopback server through a real client: start-up and addresses, the access rules (token,
// Host, generation, size, method, malformed requests) and keep-alive.
#include "vistaro/server/tests/server_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/photo_fixtures.hpp"

#include <regex>

namespace {

namespace http = boost::beast::http;
using ::testing::ElementsAre;
using vistaro_test::HttpTestClient;
using vistaro_test::ServerTest;

TEST_F(ServerTest, StartBindsLoopbackOnceAndPublishesTheBaseAddress)
{
    EXPECT_NE(port, 0);
    EXPECT_EQ(server->port(), port);
    // The address is the loopback host, the bound port, a token of 32 lowercase hex digits and the
    // generation passed in, here 7.
    const std::regex shape{"http://127\\.0\\.0\\.1:" + std::to_string(port) + "/[0-9a-f]{32}/7"};
    EXPECT_TRUE(std::regex_match(server->base_address(7), shape)) << server->base_address(7);
    EXPECT_EQ(server->base_address(7), server->token_address() + "/7");
    EXPECT_THROW(server->start(), std::logic_error);

    // This second server shares the store and thumbs but has no API. Only the text from the last
    // slash on is compared, because the two servers' ports differ and whole addresses would be
    // unequal even with the same token.
    vistaro::ThumbnailServer other{vistaro::ServerParts{store, thumbs, nullptr, {}, {}}};
    other.start();
    EXPECT_NE(other.token_address().substr(other.token_address().rfind('/')),
              server->token_address().substr(server->token_address().rfind('/')))
        << "every server start makes its own token";
}

TEST_F(ServerTest, AnsweredApiCallReachesTheHostOverOneKeptConnection)
{
    HttpTestClient client{port};
    const auto first = client.get(path("api/get_info?idx=3"));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"idx": 3, "name": "photo.jpg"})");
    const auto second = client.get(path("api/check_skip_ai?idx=4"));
    EXPECT_EQ(second.body, R"({"skipped": true})");
    // Neither answer may end the connection: both calls travel over one client, and the host's
    // list shows them in the order they were sent.
    EXPECT_FALSE(client.server_closed(false));
    EXPECT_THAT(host->calls(), ElementsAre("get_image_info(3)", "check_skip_ai(4)"));
}

} // namespace

namespace {

// One request and what the client must see.
struct RouteCase {
    const char* name;
    http::verb method;
    std::string route;       // after /TOKEN/GEN/
    std::string body;        // POST body
    unsigned status;         // 0: the connection closes without a reply
    std::string reply;       // expected body ("" for HTML pages: not compared)
    std::vector<std::string> calls;  // host calls, in order
};

// ServerTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class RouteTable : public ServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTable, AnswersAndCallsTheHostAsTheRouteSays)
{
    // Five photos, so save_fields and get_slide have a list to check against.
    for (int i = 0; i < 5; ++i)
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg");
    // The valid indexes are now 0 to 4. The table relies on this count: index 5 is the first one
    // refused, and a step back from 0 lands on 4.
    ASSERT_EQ(scan(), 5U);
    const RouteCase& c = GetParam();
    HttpTestClient client{port};
    const auto answer = client.request(c.method, path(c.route), c.body);
    EXPECT_EQ(answer.status, c.status);
    if (!c.reply.empty()) {
        EXPECT_EQ(answer.body, c.reply);
    }
    // Compared for refused requests too, where the expected list is empty: a request that gets an
    // error or a closed connection must not have reached the host first.
    EXPECT_EQ(host->calls(), c.calls);
    if (c.status == 0) {
        EXPECT_TRUE(client.server_closed());
    }
}


// Each row is one request against five photos. A query value is percent-decoded before it is read,
// so %2B4 becomes +4 and then 4, while x is no integer and closes the connection. A missing or
// empty idx counts as 0. For save_fields, an empty or unparsable body and an idx out of range get
// a 400, but valid JSON of the wrong shape, such as a text idx or an array, closes without a
// reply. A save_poi body without poi passes an empty text. The case names become test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTable,
    ::testing::Values(
        RouteCase{"SetRating", http::verb::get, "api/set_rating?idx=2&rating=4", "", 200, R"({"ok": true})", {"set_rating(2, 4)"}},
        RouteCase{"RatingDefaults", http::verb::get, "api/set_rating", "", 200, R"({"ok": true})", {"set_rating(0, 0)"}},
        RouteCase{"EmptyValueIsAbsent", http::verb::get, "api/get_info?idx=", "", 200, R"({"idx": 0, "name": "photo.jpg"})", {"get_image_info(0)"}},
        RouteCase{"FirstValueCounts", http::verb::get, "api/get_info?idx=2&idx=3", "", 200, "", {"get_image_info(2)"}},
        RouteCase{"ExtraSegmentsIgnored", http::verb::get, "api/get_info/extra?idx=3", "", 200, "", {"get_image_info(3)"}},
        RouteCase{"SignedInteger", http::verb::get, "api/get_info?idx=%2B4", "", 200, "", {"get_image_info(4)"}},
        RouteCase{"NotAnIntegerCloses", http::verb::get, "api/get_info?idx=x", "", 0, "", {}},
        RouteCase{"SkipDefaultsToSet", http::verb::get, "api/toggle_skip_ai?idx=1", "", 200, R"({"ok": true})", {"toggle_skip_ai(1, true)"}},
        RouteCase{"SkipZeroClears", http::verb::get, "api/toggle_skip_ai?idx=1&skip=0", "", 200, "", {"toggle_skip_ai(1, false)"}},
        RouteCase{"SkipOtherTextClears", http::verb::get, "api/toggle_skip_ai?idx=1&skip=yes", "", 200, "", {"toggle_skip_ai(1, false)"}},
        RouteCase{"StartAi", http::verb::get, "api/start_ai?idx=1", "", 200, R"({"answer": "from the host"})", {"start_ai_analysis(1)"}},
        RouteCase{"PollAi", http::verb::get, "api/poll_ai?idx=1", "", 200, "", {"poll_ai_result(1)"}},
        RouteCase{"Geocode", http::verb::get, "api/run_geocode?idx=2", "", 200, "", {"run_geocode(2)"}},
        RouteCase{"CustomPois", http::verb::get, "api/get_custom_pois", "", 200, R"([{"name": "Café", "lat": 1.5, "lon": 2.0}])", {"get_custom_pois()"}},
        RouteCase{"SlideBackWraps", http::verb::get, "api/get_slide?idx=0&dir=-1", "", 200, "", {"get_image_info(4)"}},
        RouteCase{"SlideCounter", http::verb::get, "api/get_slide?idx=0&dir=0", "", 200, "", {"get_image_info(0)"}},
        RouteCase{"UnknownAction", http::verb::get, "api/frobnicate", "", 404, R"({"error": "unknown action: frobnicate"})", {}},
        RouteCase{"SaveFields", http::verb::post, "api/save_fields", R"({"idx": 2, "poi": "Pier"})", 200, R"({"answer": "from the host"})",
                  {R"x(save_viewer_fields(2, {"idx":2,"poi":"Pier"}))x"}},
        RouteCase{"SaveFieldsEmptyBody", http::verb::post, "api/save_fields", "", 400, R"({"error": "invalid idx"})", {}},
        RouteCase{"SaveFieldsNotJson", http::verb::post, "api/save_fields", "{not json", 400, R"({"error": "invalid idx"})", {}},
        RouteCase{"SaveFieldsIdxAtCount", http::verb::post, "api/save_fields", R"({"idx": 5})", 400, R"({"error": "invalid idx"})", {}},
        RouteCase{"SaveFieldsIdxText", http::verb::post, "api/save_fields", R"({"idx": "2"})", 0, "", {}},
        RouteCase{"SaveFieldsArray", http::verb::post, "api/save_fields", "[1]", 0, "", {}},
        RouteCase{"SaveFieldsNotUtf8", http::verb::post, "api/save_fields", "{\"poi\": \"\xff\"}", 0, "", {}},
        RouteCase{"SavePoiDefaults", http::verb::post, "api/save_poi", R"({"idx": 3})", 200, "", {"save_poi_for_image(3, )"}},
        RouteCase{"UnknownPost", http::verb::post, "api/frobnicate", "", 404, R"({"error": "unknown POST action: frobnicate"})", {}},
        RouteCase{"PostToThumb", http::verb::post, "thumb/3", "", 404, "", {}},
        RouteCase{"ThumbExtraSegment", http::verb::get, "thumb/1/large", "", 404, "", {}},
        RouteCase{"ThumbNotInteger", http::verb::get, "thumb/x", "", 404, "", {}},
        RouteCase{"ThumbWidthNotInteger", http::verb::get, "thumb/1?w=wide", "", 404, "", {}},
        RouteCase{"ThumbIndexAtCount", http::verb::get, "thumb/5", "", 404, "", {}},
        RouteCase{"ThumbNegative", http::verb::get, "thumb/-1", "", 404, "", {}},
        RouteCase{"ThumbWidthZero", http::verb::get, "thumb/1?w=0", "", 404, "", {}},
        RouteCase{"FullIndexAtCount", http::verb::get, "full/5", "", 404, "", {}},
        RouteCase{"NoRoute", http::verb::get, "", "", 404, "", {}},
        RouteCase{"OtherRoute", http::verb::get, "elsewhere/1", "", 404, "", {}}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(ServerTest, AFailingHostCallClosesWithoutReplyAndLeavesALogLine)
{
    // From here the host's calls fail with a text that names the call and its arguments. For
    // get_info that text goes to the debug log and the client sees only a closed connection, which
    // it reports as status 0.
    host->fail = true;
    HttpTestClient client{port};
    EXPECT_EQ(client.get(path("api/get_info?idx=1")).status, 0U);
    EXPECT_TRUE(client.server_closed());
    EXPECT_NE(debug_log().find("get_info failed: host failure in get_image_info(1)"), std::string::npos);
    // The token is what follows the last slash of the token address. Searching for it bare,
    // without its slash, finds it in whatever form a log line might carry it.
    EXPECT_EQ(debug_log().find(server->token_address().substr(server->token_address().rfind('/') + 1)),
              std::string::npos)
        << "the token never reaches the log";

    // save_poi answers its host failure instead.
    HttpTestClient again{port};
    const auto answer = again.request(http::verb::post, path("api/save_poi"), R"({"idx": 1, "poi": "Pier"})");
    EXPECT_EQ(answer.status, 200);
    // The raw string needs its x delimiter: the message has a closing bracket right before a
    // quote, which would end a plain raw string early.
    EXPECT_EQ(answer.body, R"x({"error": "save_poi exception: host failure in save_poi_for_image(1, Pier)"})x");

    // So do the AI-skip actions, so the viewer's switch can go back and say why.
    HttpTestClient third{port};
    const auto toggled = third.get(path("api/toggle_skip_ai?idx=1&skip=0"));
    EXPECT_EQ(toggled.status, 200);
    EXPECT_EQ(toggled.body, R"x({"ok": false, "error": "host failure in toggle_skip_ai(1, false)"})x");
    // Sent on the same client as the toggle, since a host failure that is answered in JSON does
    // not cost the connection.
    const auto checked = third.get(path("api/check_skip_ai?idx=2"));
    EXPECT_EQ(checked.status, 200);
    EXPECT_EQ(checked.body, R"x({"error": "host failure in check_skip_ai(2)"})x");
}

TEST_F(ServerTest, GetSlideBuildsTheFullAddressOnTheBaseAndCountsTheImages)
{
    for (int i = 0; i < 5; ++i)
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg");
    ASSERT_EQ(scan(), 5U);
    HttpTestClient client{port};
    // Without dir the step is one forward, so index 4 of five wraps to 0. The host's own fields
    // come first, then full_url and total are added behind them; the comparison is on the exact
    // text, so this order matters. The address carries generation 1.
    EXPECT_EQ(client.get(path("api/get_slide?idx=4")).body,
              R"({"idx": 0, "name": "photo.jpg", "full_url": ")" + server->base_address(1) + R"(/full/0", "total": 5})");
    // An empty ordered_json is null, the host's way here of saying it has no such image. Both
    // get_slide and get_info turn it into an error object instead of passing null on.
    host->info = [](long long) { return nlohmann::ordered_json{}; };
    EXPECT_EQ(client.get(path("api/get_slide?idx=1")).body, R"({"error": "not found"})");
    EXPECT_EQ(client.get(path("api/get_info?idx=1")).body, R"({"error": "not found"})");
}

TEST_F(ServerTest, GetSlideWithoutImagesAnswersNoImages)
{
    // Nothing was scanned, so there is no index to step to. The answer is still a 200 with the
    // error in its body, and the host is not asked for any image.
    HttpTestClient client{port};
    const auto answer = client.get(path("api/get_slide"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"error": "no images"})");
    EXPECT_TRUE(host->calls().empty());
}

// The host is called only after the reply has gone out, so reading the call list right after the
// first answer would be a race. A second request on the connection puts an end to it.
TEST_F(ServerTest, CloseViewerRepliesFirstThenHasTheViewerWindowsClosed)
{
    HttpTestClient client{port};
    const auto answer = client.get(path("api/close_viewer"));
    EXPECT_EQ(answer.body, R"({"ok": true})");
    // The next request on the same connection is answered after the close call was made.
    client.get(path("api/check_skip_ai"));
    EXPECT_THAT(host->calls(), ElementsAre("close_viewer_windows()", "check_skip_ai(0)"));
}

TEST_F(ServerTest, JsonRepliesCarryUtf8BytesCountedInTheirLengthAndTheHeadersInOrder)
{
    host->info = [](long long) { return nlohmann::ordered_json{{"city", "Zürich"}, {"poi", nullptr}}; };
    HttpTestClient client{port};
    const auto answer = client.get(path("api/get_info"));
    // The expected bytes are written as escapes, so they do not depend on how this source is
    // encoded. The ü takes two bytes: the body has 31 characters but 32 bytes, and a
    // Content-Length counted in characters would cut off the closing brace. A null field stays in
    // the reply as null.
    EXPECT_EQ(answer.body, "{\"city\": \"Z\xc3\xbcrich\", \"poi\": null}");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    // ElementsAre wants exactly these names in this order, so an extra header fails the test as
    // surely as a missing one.
    EXPECT_THAT(answer.header_names(), ElementsAre("Server", "Date", "Content-Type", "Content-Length"));
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(answer.header("Access-Control-Allow-Origin"));
}

TEST_F(ServerTest, WithoutAHostTheApiIsNotAvailable)
{
    // The API is taken away from a server that is already running; later requests must notice it.
    server->set_api(nullptr);
    HttpTestClient client{port};
    // The text from the last slash of the token address is /TOKEN, to which the test adds
    // generation 0 and a route by hand.
    const auto answer = client.get(server->token_address().substr(server->token_address().rfind('/')) + "/0/api/anything");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"error": "API not available"})");
}

TEST_F(ServerTest, RefusesAWrongTokenOrHostBeforeAnyRouteOrHostCall)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    ASSERT_EQ(scan(), 1U);
    const std::string good = path("api/get_info");
    std::string wrong_token = good;
    // Index 0 is the slash, so this changes the first digit of the token. It picks b if the digit
    // is a, and a otherwise, which leaves a token of the right length and alphabet that is sure to
    // differ.
    wrong_token[1] = wrong_token[1] == 'a' ? 'b' : 'a';
    const std::string token = good.substr(1, 32);
    // An absent host_field lets the client send its usual, right Host; an empty string sends an
    // empty one, which is a case of its own.
    struct Refusal {
        std::string target;
        std::optional<std::string> host_field;
        http::verb method;
    };
    const std::vector<Refusal> refusals{
        {wrong_token, std::nullopt, http::verb::get},
        {"/1/api/get_info", std::nullopt, http::verb::get},
        {"/" + token.substr(0, 31) + "/1/api/get_info", std::nullopt, http::verb::get},
        {good, "localhost:" + std::to_string(port), http::verb::get},
        {good, "127.0.0.1", http::verb::get},
        {good, "evil.example:" + std::to_string(port), http::verb::get},
        {good, "", http::verb::get},
        {"/" + wrong_token.substr(1, 32) + "/1/thumb/0", std::nullopt, http::verb::get},
        {wrong_token, std::nullopt, http::verb::options},
        {wrong_token, std::nullopt, http::verb::put},
    };
    for (const auto& r : refusals) {
        HttpTestClient client{port};
        const auto answer = client.request(r.method, r.target, {}, r.host_field);
        EXPECT_EQ(answer.status, 403) << r.target << " host " << r.host_field.value_or("(right)");
        EXPECT_EQ(answer.reason, "Forbidden");
    }
    EXPECT_TRUE(host->calls().empty());
}

TEST_F(ServerTest, TwoHostHeadersGet400WhicheverComesFirst)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    ASSERT_EQ(scan(), 1U);
    const std::string right = "127.0.0.1:" + std::to_string(port);
    // Even two equal and right Host fields are refused, so the server does not pick one of them or
    // compare them; their number alone decides.
    const std::string pairs[][2] = {{right, "evil.example"}, {"evil.example", right}, {right, right}};
    for (const auto& pair : pairs) {
        HttpTestClient client{port};
        const auto answer = client.raw("GET " + path("api/get_info") + " HTTP/1.1\r\nHost: " + pair[0] + "\r\nHost: " +
                                       pair[1] + "\r\n\r\n");
        EXPECT_EQ(answer.status, 400) << pair[0] << " then " << pair[1];
        EXPECT_TRUE(client.server_closed()) << pair[0] << " then " << pair[1];
    }
    EXPECT_TRUE(host->calls().empty());
}

TEST_F(ServerTest, AStaleGenerationGets404OnImagesAndAnErrorOnTheApiWithoutAHostCall)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    ASSERT_EQ(scan(), 1U);
    const std::string old_thumb = path("thumb/0");
    const std::string old_full = path("full/0");
    const std::string old_api = path("api/set_rating?rating=5");
    // The three addresses above were built under generation 1. Raising the host's generation makes
    // them stale, while path() called after this point gives current ones.
    host->generation = 2;
    HttpTestClient client{port};
    EXPECT_EQ(client.get(old_thumb).status, 404);
    HttpTestClient second{port};
    EXPECT_EQ(second.get(old_full).status, 404);
    HttpTestClient third{port};
    const auto api = third.get(old_api);
    EXPECT_EQ(api.body, R"({"error": "folder no longer open"})");
    // A generation that is not a number is treated like a stale one and gets the same error.
    const auto bad_gen = third.get(server->token_address().substr(server->token_address().rfind('/')) + "/x/api/get_info");
    EXPECT_EQ(bad_gen.body, R"({"error": "folder no longer open"})");
    EXPECT_TRUE(host->calls().empty());
    // The same action under the current generation succeeds, which shows that the refusals above
    // came from the generation and not from the route. This call comes after the check for an
    // empty call list, as it does reach the host.
    EXPECT_EQ(third.get(path("api/set_rating?rating=5")).body, R"({"ok": true})");
}

TEST_F(ServerTest, OptionsAnswers204WithTheMethodsAndHeadersOnly)
{
    HttpTestClient client{port};
    // The route exists nowhere, yet the answer is 204: with a right token and Host, OPTIONS is
    // answered without looking at the route.
    const auto answer = client.request(http::verb::options, path("anything/at/all"));
    EXPECT_EQ(answer.status, 204);
    EXPECT_THAT(answer.header_names(),
                ElementsAre("Server", "Date", "Access-Control-Allow-Methods", "Access-Control-Allow-Headers"));
    EXPECT_EQ(answer.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(answer.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_TRUE(answer.body.empty());
    EXPECT_FALSE(client.server_closed(false));
}

TEST_F(ServerTest, RefusesOversizedBodiesMalformedRequestsAndOtherMethodsWithFixedReasons)
{
    {
        // The limit is 1 MiB, 1048576 bytes, and the header announces one more. No body is ever
        // sent, so a server that waited for it before refusing would leave this client without an
        // answer.
        HttpTestClient client{port};
        // Refused from its length alone, before any of the body is read.
        const auto answer = client.raw("POST " + path("api/save_fields") + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                       std::to_string(port) + "\r\nContent-Length: 1048577\r\n\r\n");
        EXPECT_EQ(answer.status, 413);
        EXPECT_EQ(answer.reason, "Payload Too Large");
        EXPECT_TRUE(client.server_closed());
    }
    {
        HttpTestClient client{port};
        // A length that is no number fails in the parser. The request also has no token and a Host
        // without a port, but gets 400 and not 403, because it is never complete enough for the
        // access check.
        const auto answer = client.raw("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: nine\r\n\r\n");
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.reason, "Bad Request");
        EXPECT_TRUE(client.server_closed());
    }
    {
        HttpTestClient client{port};
        const auto answer = client.raw("NOT A REQUEST\r\n\r\n");
        EXPECT_EQ(answer.status, 400);
    }
    {
        HttpTestClient client{port};
        // The token and Host are right here, so the method itself is what gets refused, and the
        // reply announces that the connection closes.
        const auto answer = client.request(http::verb::delete_, path("api/get_info"));
        EXPECT_EQ(answer.status, 501);
        EXPECT_EQ(answer.reason, "Not Implemented");
        EXPECT_EQ(answer.header("Connection"), "close");
        EXPECT_FALSE(answer.header("Access-Control-Allow-Origin"));
    }
    {
        HttpTestClient client{port};
        // Two bytes of {} and 1048574 spaces make exactly 1048576. Trailing spaces are legal JSON,
        // so the body is read and parsed, and the 400 comes from the missing idx; one byte more
        // would give 413.
        const std::string limit(1024 * 1024 - 2, ' ');
        EXPECT_EQ(client.request(http::verb::post, path("api/save_fields"), "{}" + limit).status, 400)
            << "a body of exactly 1 MiB is read";
    }
    EXPECT_TRUE(host->calls().empty());
}

} // namespace
