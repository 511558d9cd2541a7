#include "ortelo/core/ai_request.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/core/startup.hpp"
#include "suite/http/http_client.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <vips/vips8>

#include <fstream>
#include <sstream>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using testing_kit::FakeHttpService;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;
using testing_kit::PixelLayout;

constexpr const char* API_KEY = "sk-test-0123456789abcdef";

// Returns a chat-completions answer whose first choice says `content` and ends for `finish`.
FakeResponse chat_answer(const std::string& content, const std::string& finish = "stop")
{
    nlohmann::json body = {{"id", "chatcmpl-1"},
                           {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                                         {"finish_reason", finish}}}}};
    return FakeResponse::text(body.dump());
}

// The photo as the service received it, and the request's body.
struct SentPhoto {
    nlohmann::json body;
    int width = 0;
    int height = 0;
    int bands = 0;
    VipsBandFormat format = VIPS_FORMAT_NOTSET;
};

// A started Ortelo with a fake chat service set as the AI endpoint and waits that are recorded.
class AiRequestTest : public ::testing::Test {
protected:
    // data_ stands before log_file_ among the members, so it is constructed before start_up()
    // runs. Initialization follows the order of declaration, so moving the members would change
    // this.
    AiRequestTest() : log_file_(start_up())
    {
        S.set("ai_api_key", API_KEY);
        S.set("ai_endpoint", service_.base_url() + "/v1");
        // Retries record their wait and go on at once, so tests of failing services stay fast and
        // can count the waits.
        options_.policy.sleep = [this](std::chrono::milliseconds wait) { waits_.push_back(wait); };
        options_.policy.random = [] { return 0.0; };
        options_.flag_corrupt = [this](const std::string& path) { flagged_.push_back(path); };
    }
    // Runs before the members are destroyed, so the connections close while the fake service still
    // exists.
    void TearDown() override { suite::http_close_connections(); }

    // Makes a fixture photo in the temporary folder.
    std::filesystem::path photo(const std::string& name, const PhotoSpec& spec = {})
    {
        return testing_kit::make_photo(folder_.path(), name, spec);
    }

    // Answers every chat request with `response`.
    void answer(FakeResponse response) { service_.on("POST", "/v1/chat/completions", std::move(response)); }

    // Returns the last request's body and the photo it carried.
    [[nodiscard]] SentPhoto sent() const
    {
        const auto requests = service_.requests("/v1/chat/completions");
        EXPECT_FALSE(requests.empty());
        SentPhoto sent;
        // EXPECT records a failure but does not stop, and ASSERT cannot be used in a function that
        // returns a value; without this return, back() would run on an empty list.
        if (requests.empty()) {
            return sent;
        }
        sent.body = nlohmann::json::parse(requests.back().body);
        const std::string url = sent.body["messages"][0]["content"][0]["image_url"]["url"];
        const std::string prefix = "data:image/jpeg;base64,";
        EXPECT_EQ(url.rfind(prefix, 0), 0U);
        const std::string text = url.substr(prefix.size());
        std::string bytes(text.size(), '\0');
        // Base64 turns four characters into three bytes, so a buffer as long as the text is large
        // enough. The call counts padding as zero bytes, so up to two zeros can follow the end of
        // the JPEG.
        const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                           reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        EXPECT_GT(length, 0);
        // A failed decode returns -1, which would become a huge size without the lower bound of 0.
        bytes.resize(static_cast<std::size_t>(std::max(0, length)));
        // libvips does not copy this buffer, so bytes must outlive image; being declared earlier,
        // it is destroyed later.
        const auto image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        sent.width = image.width();
        sent.height = image.height();
        sent.bands = image.bands();
        sent.format = image.format();
        // Asks which loader fits the bytes, so the JPEG label in the URL is checked against the
        // actual content.
        EXPECT_EQ(vips_foreign_find_load_buffer(bytes.data(), bytes.size()), std::string{"VipsForeignLoadJpegBuffer"});
        return sent;
    }

    // Returns the run log's text so far.
    [[nodiscard]] std::string log_text() const
    {
        std::ifstream in{log_file_, std::ios::binary};
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testing_kit::TempDataFolder data_;
    std::filesystem::path log_file_;
    testing_kit::TempFolder folder_;
    FakeHttpService service_;
    AiRequestOptions options_;
    std::vector<std::chrono::milliseconds> waits_;
    std::vector<std::string> flagged_;
};

TEST_F(AiRequestTest, WithoutAKeyNothingIsReadOrSent)
{
    S.set("ai_api_key", "");
    // The file does not exist, so an attempt to read it would show up as a flag; the empty lists
    // below show that the key check comes first.
    const auto result = ai_analyze_image(folder_.path() / "missing.jpg", std::nullopt, options_);
    EXPECT_EQ(result.error, std::string{AI_NO_KEY_ERROR});
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_TRUE(flagged_.empty());
}

TEST_F(AiRequestTest, SendsAShrunkPhotoWithThePromptAndReadsTheAnswer)
{
    // The long side shrinks from 4000 to 1024 and the short one follows: 3000 x 1024 / 4000 = 768.
    const auto file = photo("big.jpg", PhotoSpec{.width = 4000, .height = 3000});
    // The JSON sits in a Markdown code fence, which has to be removed before parsing.
    answer(chat_answer("```json\n{\"keywords\": [\"Grossmünster\", \"twin towers\"], \"description\": \"Church by the "
                       "river\", \"quality\": \"poor\"}\n```"));
    GeoInfo place{"Switzerland", "CH", "Zürich", "Zürich", "Altstadt", "Grossmünster"};
    const auto result = ai_analyze_image(file, place, options_);

    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_EQ(result.description, "Church by the river");
    EXPECT_EQ(result.keywords, (std::vector<std::string>{"Grossmünster", "twin towers"}));
    EXPECT_EQ(result.quality, nlohmann::json("poor"));

    const auto request = service_.requests().back();
    EXPECT_EQ(request.header("Authorization"), std::string{"Bearer "} + API_KEY);
    const auto sent_photo = sent();
    EXPECT_EQ(sent_photo.width, 1024);
    EXPECT_EQ(sent_photo.height, 768);
    EXPECT_EQ(sent_photo.bands, 3);
    const auto& body = sent_photo.body;
    std::vector<std::string> members;
    // Plain nlohmann::json sorts members by name; ordered_json keeps the order in which they were
    // sent, which is what is compared here.
    const auto ordered = nlohmann::ordered_json::parse(request.body);
    for (const auto& [key, value] : ordered.items()) {
        members.push_back(key);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"model", "messages", "temperature", "max_tokens", "chat_template_kwargs"}));
    EXPECT_EQ(body["model"], "kimi-k2.5");
    EXPECT_EQ(body["temperature"], 1);
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["chat_template_kwargs"], nlohmann::json({{"thinking", false}}));
    ASSERT_EQ(body["messages"].size(), 1U);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"][0]["type"], "image_url");
    EXPECT_EQ(body["messages"][0]["content"][1]["type"], "text");
    const std::string prompt = body["messages"][0]["content"][1]["text"];
    // Zürich appears twice because two place fields hold it: equal names are not merged. The code
    // CH is left out.
    EXPECT_EQ(prompt.rfind("Analyze this photo.\nLocation: Switzerland, Zürich, Zürich, Altstadt.\nNearby POI: Grossmünster.\n", 0), 0U);
    EXPECT_NE(log_text().find("[INFO] AI raw response ("), std::string::npos);
}

TEST_F(AiRequestTest, ASizeBelowOnePixelSendsTheUsualSize)
{
    const auto file = photo("big.jpg", PhotoSpec{.width = 2000, .height = 1500});
    // Settings of 0 and -5 fall back to 1024, while 600 is taken as it is; the photo is 2000 wide,
    // so each of these results comes from real shrinking.
    for (const int setting : {0, -5, 600}) {
        S.set("ai_max_image_px", setting);
        answer(chat_answer(R"({"keywords": ["k"], "description": "d", "quality": "good"})"));
        ASSERT_TRUE(ai_analyze_image(file, std::nullopt, options_).ok());
        EXPECT_EQ(sent().width, setting < 1 ? 1024 : setting) << setting;
    }
}

TEST_F(AiRequestTest, OtherModelsGetTheirOwnTemperatureAndNoExtraMember)
{
    S.set("ai_model", "gpt-4o-mini");
    S.set("ai_max_tokens", 300);
    answer(chat_answer(R"({"keywords": [], "description": "x"})"));
    ASSERT_TRUE(ai_analyze_image(photo("a.jpg"), std::nullopt, options_).ok());
    const auto body = sent().body;
    EXPECT_EQ(body["temperature"], 0.6);
    EXPECT_EQ(body["max_tokens"], 300);
    EXPECT_FALSE(body.contains("chat_template_kwargs"));
    // The name differs in case and has the model family in the middle, yet gets the temperature of
    // the default model, so the match cannot depend on case or on a leading position.
    S.set("ai_model", "Moonshot-KIMI-vision");
    ASSERT_TRUE(ai_analyze_image(photo("b.jpg"), std::nullopt, options_).ok());
    EXPECT_EQ(sent().body["temperature"], 1);
}

TEST_F(AiRequestTest, EverySourceLayoutIsSentAsEightBitRgb)
{
    struct Case {
        const char* name;
        PhotoSpec spec;
        int width;
        int height;
    };
    // Photos within 1024 pixels are not enlarged: 800 x 600 stays. The tall one shrinks by its
    // height, 300 x 1024 / 2000 = 153.6, rounded to 154. Rows without a size rely on the default
    // of 64 x 48 in PhotoSpec.
    const Case cases[] = {
        {"small.jpg", PhotoSpec{.width = 800, .height = 600}, 800, 600},
        {"tall.png", PhotoSpec{.format = PhotoFormat::Png, .width = 300, .height = 2000}, 154, 1024},
        {"deep.png", PhotoSpec{.format = PhotoFormat::Png, .width = 64, .height = 48, .bit_depth = 16}, 64, 48},
        {"grey-alpha.png", PhotoSpec{.format = PhotoFormat::Png, .layout = PixelLayout::GreyAlpha}, 64, 48},
        {"grey16.tif", PhotoSpec{.format = PhotoFormat::Tiff, .layout = PixelLayout::Grey, .bit_depth = 16}, 64, 48},
        {"palette.png", PhotoSpec{.format = PhotoFormat::Png, .palette = true}, 64, 48},
        {"palette-alpha.png", PhotoSpec{.format = PhotoFormat::Png, .layout = PixelLayout::RgbAlpha, .palette = true}, 64, 48},
        {"rgba.tif", PhotoSpec{.format = PhotoFormat::Tiff, .layout = PixelLayout::RgbAlpha}, 64, 48},
    };
    answer(chat_answer(R"({"keywords": ["k"], "description": "d"})"));
    for (const auto& c : cases) {
        const auto result = ai_analyze_image(photo(c.name, c.spec), std::nullopt, options_);
        ASSERT_TRUE(result.ok()) << c.name << ": " << *result.error;
        const auto sent_photo = sent();
        EXPECT_EQ(sent_photo.width, c.width) << c.name;
        EXPECT_EQ(sent_photo.height, c.height) << c.name;
        EXPECT_EQ(sent_photo.bands, 3) << c.name;
        EXPECT_EQ(sent_photo.format, VIPS_FORMAT_UCHAR) << c.name;
    }
    EXPECT_TRUE(flagged_.empty());
}

TEST_F(AiRequestTest, HeicPhotosAreSentLikeAnyOther)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    answer(chat_answer(R"({"keywords": ["k"], "description": "d"})"));
    const auto result = ai_analyze_image(photo("phone.heic", PhotoSpec{.format = PhotoFormat::Heic, .width = 2048, .height = 1536}),
                                         std::nullopt, options_);
    ASSERT_TRUE(result.ok()) << *result.error;
    const auto sent_photo = sent();
    EXPECT_EQ(sent_photo.width, 1024);
    EXPECT_EQ(sent_photo.height, 768);
    EXPECT_EQ(sent_photo.bands, 3);
}

TEST_F(AiRequestTest, TheOrientationIsNotApplied)
{
    // The spec gives the upright size, and orientation 6 means a quarter turn, so the file stores
    // the sides swapped. Seeing 48 x 64 in the request shows that the pixels were not turned
    // upright.
    const auto file = photo("turned.jpg", PhotoSpec{.width = 64, .height = 48, .orientation = 6});
    answer(chat_answer(R"({"description": "d"})"));
    ASSERT_TRUE(ai_analyze_image(file, std::nullopt, options_).ok());
    const auto sent_photo = sent();
    EXPECT_EQ(sent_photo.width, 48);  // stored pixels are 48 x 64 for orientation 6
    EXPECT_EQ(sent_photo.height, 64);
}

TEST_F(AiRequestTest, UnreadablePhotosAreFlaggedOnceAndReported)
{
    const auto garbage = folder_.path() / "broken.jpg";
    std::ofstream{garbage} << "this is not a JPEG";
    const auto missing = folder_.path() / "gone.jpg";
    for (const auto& file : {garbage, missing}) {
        // Emptied for each file so that the comparison below proves exactly one flag, for this
        // file alone.
        flagged_.clear();
        const auto result = ai_analyze_image(file, std::nullopt, options_);
        ASSERT_FALSE(result.ok());
        EXPECT_FALSE(result.error->empty());
        EXPECT_EQ(flagged_, std::vector<std::string>{file.string()});
        EXPECT_NE(log_text().find("[ERROR] AI analysis failed for " + file.string() + ": "), std::string::npos);
    }
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AiRequestTest, ByDefaultAnUnreadablePhotoGoesToTheCorruptImageRegistry)
{
    const auto garbage = folder_.path() / "damaged.png";
    std::ofstream{garbage} << "\x89PNG but nothing else";
    // Fresh options leave flag_corrupt at its default instead of the fixture's recorder.
    AiRequestOptions defaults;
    ASSERT_FALSE(ai_analyze_image(garbage, std::nullopt, defaults).ok());
    // The registry does its work in the background, so the count is read after it has gone idle;
    // ASSERT ends the test if that does not happen within ten seconds.
    ASSERT_TRUE(corrupt_registry().wait_until_idle(10s));
    SQLite::Database db{app_paths().CORRUPT_DB.string(), SQLite::OPEN_READONLY};
    SQLite::Statement count{db, "SELECT COUNT(*) FROM corrupt_images WHERE filepath = ?"};
    count.bind(1, garbage.string());
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getColumn(0).getInt(), 1);
}

TEST_F(AiRequestTest, RateLimitedServiceGivesAnErrorThatSaysSo)
{
    FakeResponse limited = FakeResponse::status_only(429, R"({"error":{"message":"Too many requests"}})");
    limited.content_type = "application/json";
    answer(limited);
    const auto result = ai_analyze_image(photo("a.jpg"), std::nullopt, options_);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error->find("429"), std::string::npos) << *result.error;
    EXPECT_EQ(service_.requests().size(), 3U);
    EXPECT_EQ(waits_.size(), 2U);
    EXPECT_NE(log_text().find("[ERROR] AI analysis failed for "), std::string::npos);
}

TEST_F(AiRequestTest, EmptyAndUnusableAnswersGiveTheirTexts)
{
    struct Case {
        FakeResponse response;
        std::string error;
    };
    // The text is 174 characters long, so the error quotes the first 150 and drops the last 24.
    const std::string prose = "I am sorry, but I cannot identify anything specific in this photograph because it is "
                              "far too dark and blurry; perhaps try another picture with more light and a steadier hand.";
    // Empty content is told apart by its finish reason: length means truncated, stop means empty,
    // and blanks or null count as empty too. The last three rows are valid JSON of the wrong
    // shape: no choices, an array instead of an object, a number as description.
    const Case cases[] = {
        {chat_answer("", "length"), std::string{AI_TRUNCATED_ERROR}},
        {chat_answer("   \n", "stop"), std::string{AI_EMPTY_ERROR}},
        {FakeResponse::text(R"({"choices":[{"message":{"content":null},"finish_reason":"stop"}]})"), std::string{AI_EMPTY_ERROR}},
        {chat_answer(prose), std::string{AI_NOT_JSON_ERROR} + prose.substr(0, 150)},
        {FakeResponse::text(R"({"choices":[]})"), "AI response has no choices"},
        {chat_answer("[1, 2, 3]"), "AI response is not a JSON object"},
        {chat_answer(R"({"description": 7})"), "AI response description is not a text"},
    };
    for (const auto& c : cases) {
        // Registering again for the same path has to replace the earlier answer, since this loop
        // expects a different error for each row.
        answer(c.response);
        const auto result = ai_analyze_image(photo("a.jpg"), std::nullopt, options_);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.description.empty());
    }
    EXPECT_TRUE(flagged_.empty());
}

TEST_F(AiRequestTest, TruncatedAnswerIsSalvaged)
{
    // The raw string ends inside the second keyword, without closing quote, bracket or brace. The
    // part received so far is kept as a keyword, and the absent description becomes empty.
    answer(chat_answer(R"({"keywords": ["Lake Bled", "island chur)", "length"));
    const auto result = ai_analyze_image(photo("a.jpg"), std::nullopt, options_);
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_EQ(result.keywords, (std::vector<std::string>{"Lake Bled", "island chur"}));
    EXPECT_EQ(result.description, "");
}

TEST_F(AiRequestTest, TheKeyNeverAppearsInErrorsOrTheLog)
{
    // The service repeats the key in its own error text, so passing that text on unchanged would
    // reveal it.
    FakeResponse echo = FakeResponse::status_only(401, std::string{R"({"error":"invalid key )"} + API_KEY + "\"}");
    echo.content_type = "application/json";
    answer(echo);
    const auto rejected = ai_analyze_image(photo("a.jpg"), std::nullopt, options_);
    ASSERT_FALSE(rejected.ok());
    EXPECT_NE(rejected.error->find("401"), std::string::npos);
    EXPECT_EQ(rejected.error->find(API_KEY), std::string::npos) << *rejected.error;

    // Non-JSON answers are quoted in the error, and the key starts at the tenth character, well
    // inside the quoted 150.
    answer(chat_answer(std::string{"Your key "} + API_KEY + " is fine, no JSON here"));
    const auto chatty = ai_analyze_image(photo("b.jpg"), std::nullopt, options_);
    ASSERT_FALSE(chatty.ok());
    EXPECT_EQ(chatty.error->find(API_KEY), std::string::npos) << *chatty.error;

    // This endpoint is plain HTTP on another computer, which the client refuses. It adds a third
    // kind of failure before the log is searched once for the three calls.
    S.set("ai_endpoint", "http://192.0.2.1/v1");
    const auto refused = ai_analyze_image(photo("c.jpg"), std::nullopt, options_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->find(API_KEY), std::string::npos);
    EXPECT_EQ(log_text().find(API_KEY), std::string::npos);
}

TEST_F(AiRequestTest, ConcurrentAgentsShareTheClient)
{
    answer(chat_answer(R"({"keywords": ["a"], "description": "d"})"));
    const auto file = photo("shared.jpg");
    std::vector<std::thread> agents;
    std::atomic<int> succeeded{0};
    for (int agent = 0; agent < 4; ++agent) {
        agents.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                if (ai_analyze_image(file, std::nullopt, options_).ok()) {
                    ++succeeded;
                }
            }
            // Runs on the agent's own thread before it ends, because TearDown makes this call on
            // the test's thread only.
            suite::http_close_connections();
        });
    }
    for (auto& agent : agents) {
        agent.join();
    }
    EXPECT_EQ(succeeded.load(), 12);
}

} // namespace
} // namespace ortelo
