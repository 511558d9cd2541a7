#include "ortelo/core/ai_answer.hpp"

#include "ortelo/core/startup.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ortelo {
namespace {

// Returns the record of an answer text as the request parses it, or nothing when it is not JSON.
std::optional<AiResult> record_of(const std::string& raw)
{
    const auto parsed = parse_ai_json(extract_ai_json(raw));
    if (!parsed) {
        return std::nullopt;
    }
    return ai_result_from_json(*parsed);
}

TEST(AiAnswer, FencedProseWrappedAndBareAnswersGiveTheSameRecord)
{
    const std::string object = R"({"keywords": ["Eiffel Tower", "iron lattice"], "description": "Tower at dusk", "quality": "good"})";
    const std::string answers[] = {
        "```json\n" + object + "\n```",
        "```" + object + "```",
        "Here is the analysis:\n```json\n" + object + "\n```\nHope this helps!",
        "Sure! " + object + " Let me know.",
        object,
    };
    for (const auto& answer : answers) {
        EXPECT_EQ(extract_ai_json(answer), object) << answer;
        const auto record = record_of(answer);
        ASSERT_TRUE(record) << answer;
        EXPECT_EQ(record->keywords, (std::vector<std::string>{"Eiffel Tower", "iron lattice"}));
        EXPECT_EQ(record->description, "Tower at dusk");
        EXPECT_EQ(record->quality, nlohmann::json("good"));
    }
}

TEST(AiAnswer, FencedBlockTakesTheShortestObjectBeforeTheClosingFence)
{
    const std::string raw = "```json\n{\"a\": {\"b\": 1}}\n```\nand later {\"c\": 2}";
    EXPECT_EQ(extract_ai_json(raw), "{\"a\": {\"b\": 1}}");
    EXPECT_EQ(extract_ai_json("no braces at all"), "no braces at all");
    EXPECT_EQ(extract_ai_json("} backwards {"), "} backwards {");
}

class AiSalvage : public ::testing::Test {
protected:
    AiSalvage() : log_file_(start_up()) {}

    // Returns the run log's text.
    [[nodiscard]] std::string log_text() const
    {
        std::ifstream in{log_file_};
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testing_kit::TempDataFolder data_;
    std::filesystem::path log_file_;
};

TEST_F(AiSalvage, AnswerCutInsideTheSecondKeywordIsCompleted)
{
    const std::string raw = R"({"keywords": ["Ponte Vecchio", "Arno riv)";
    const auto record = record_of(raw);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->keywords, (std::vector<std::string>{"Ponte Vecchio", "Arno riv"}));
    EXPECT_EQ(record->description, "");
    EXPECT_FALSE(record->quality);
    EXPECT_NE(log_text().find("[INFO] AI: salvaged truncated JSON (" + std::to_string(raw.size()) + " chars)"),
              std::string::npos);
}

TEST_F(AiSalvage, TrailingCommasAreDroppedBeforeClosing)
{
    const auto record = record_of("{\"keywords\": [\"a\", \"b\",,  ");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->keywords, (std::vector<std::string>{"a", "b"}));
}

TEST_F(AiSalvage, WhatCannotBeSalvagedIsNotJson)
{
    EXPECT_FALSE(parse_ai_json(extract_ai_json("I cannot analyze this image, sorry.")));
    // A fence cut off before any closing brace keeps its backticks in front of the object.
    EXPECT_FALSE(parse_ai_json(extract_ai_json("```json\n{\"keywords\": [\"Lake Bled\", \"isl")));
    EXPECT_EQ(log_text().find("salvaged"), std::string::npos);
}

TEST(AiAnswer, DescriptionIsCutAfterThreeHundredCharacters)
{
    struct Case {
        std::string description;
        std::string expected;
    };
    std::string accented;
    for (int i = 0; i < 301; ++i) {
        accented += "é";
    }
    std::string accented_cut;
    for (int i = 0; i < 297; ++i) {
        accented_cut += "é";
    }
    const Case cases[] = {
        {std::string(300, 'x'), std::string(300, 'x')},
        {std::string(301, 'x'), std::string(297, 'x') + "..."},
        {accented, accented_cut + "..."},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto record = ai_result_from_json({{"description", c.description}});
        EXPECT_EQ(record.description, c.expected);
        EXPECT_LE(character_count(record.description), 300U);
    }
}

TEST(AiAnswer, KeywordsKeepNonEmptyEntriesAsTrimmedTexts)
{
    const auto listed = ai_result_from_json(nlohmann::json::parse(
        R"({"keywords": ["  Matterhorn ", "", null, 0, false, 5, 2.5, "東京", [], {}, true], "description": "x"})"));
    EXPECT_EQ(listed.keywords, (std::vector<std::string>{"Matterhorn", "5", "2.5", "東京", "True"}));
    EXPECT_TRUE(ai_result_from_json({{"keywords", "not a list"}}).keywords.empty());
    EXPECT_TRUE(ai_result_from_json(nlohmann::json::object()).keywords.empty());
}

TEST(AiAnswer, QualityIsCopiedOnlyWhenPresent)
{
    EXPECT_EQ(ai_result_from_json({{"quality", "poor"}}).quality, nlohmann::json("poor"));
    EXPECT_FALSE(ai_result_from_json({{"description", "x"}}).quality);
}

TEST(AiAnswer, WrongShapesAreErrors)
{
    EXPECT_THROW((void)ai_result_from_json(nlohmann::json::array({1, 2})), AiAnswerShapeError);
    EXPECT_THROW((void)ai_result_from_json("text"), AiAnswerShapeError);
    EXPECT_THROW((void)ai_result_from_json({{"description", 42}}), AiAnswerShapeError);
    EXPECT_THROW((void)ai_result_from_json({{"description", nullptr}}), AiAnswerShapeError);
}

TEST(AiAnswer, CharacterCountsAreCodePoints)
{
    EXPECT_EQ(character_count("Zürich"), 6U);
    EXPECT_EQ(first_characters("東京タワー", 2), "東京");
    EXPECT_EQ(first_characters("abc", 10), "abc");
}

} // namespace
} // namespace ortelo
