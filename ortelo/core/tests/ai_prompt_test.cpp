/*
 * Compares the prompt built for a photo, line by line, with expected lines put together here. Two
 * helpers and the tail list hold the fixed wording, so a deliberate change of the prompt means
 * changing them as well. The base case has fifteen lines; the other tests add place names and
 * check which optional lines appear and how far the fixed lines move down.
 */
#include "ortelo/core/ai_prompt.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace ortelo {
namespace {

// Returns the lines of a text split at line feeds.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The fixed lines 4 to 13 with the language rule for `language`.
std::vector<std::string> middle_lines(const std::string& language)
{
    // Neighbouring string literals join into one, so the commas decide the count: ten entries,
    // with the language rule at index 7. The tests rely on these positions.
    return {"Identify specific things visible in the image: named statues, paintings, artworks, churches, bridges, "
            "lakes, mountains, buildings, restaurants, street art, food dishes, nature, animals.",
            "If you recognize a specific landmark or artwork, name it.",
            "Assume this is the user's own photo.",
            "Do NOT use the word \"selfie\". If people are visible, describe the scene.",
            "Respond ONLY in valid JSON (keywords FIRST, then description):",
            "{\"keywords\": [\"kw1\",\"kw2\",\"kw3\"], \"description\": \"scene description\", \"quality\": \"good\"}",
            "Rules:",
            "- " + language + " language",
            "- keywords: 3-10 concise keywords (1-3 words each)",
            "- first keyword should be the most specific identifiable thing (e.g. statue name, artwork title, "
            "building name, lake name)"};
}

// The fixed lines 15 to 18.
const std::vector<std::string> TAIL_LINES = {
    "- keywords describe WHAT is in the photo, not WHERE it is",
    "- description: 3-8 words, describe the scene/place",
    "- prefer specific identifications over generic terms",
    "- quality: \"good\" or \"poor\" (blurry, overexposed, underexposed, out of focus)"};

TEST(AiPrompt, WithoutALocationHasFifteenFixedLines)
{
    const std::string prompt = build_ai_prompt(std::nullopt, "English");
    std::vector<std::string> expected{"Analyze this photo."};
    const auto middle = middle_lines("English");
    expected.insert(expected.end(), middle.begin(), middle.end());
    expected.insert(expected.end(), TAIL_LINES.begin(), TAIL_LINES.end());
    EXPECT_EQ(lines_of(prompt), expected);
    // Needed beside the comparison above, since std::getline gives the same lines with or without
    // a final line feed.
    EXPECT_NE(prompt.back(), '\n');
    EXPECT_EQ(build_ai_prompt(GeoInfo{}, "English"), prompt);  // a record without names is no location
}

TEST(AiPrompt, PlaceNamesGiveTheLocationLineAndTheKeywordExclusion)
{
    GeoInfo place;
    place.country = "Schweiz/Suisse/Svizzera/Svizra";
    place.city = "Zürich";
    place.country_code = "CH";
    const auto lines = lines_of(build_ai_prompt(place, "Deutsch"));
    // Fifteen fixed lines plus the location line and the exclusion line.
    ASSERT_EQ(lines.size(), 17U);
    EXPECT_EQ(lines[1], "Location: Schweiz/Suisse/Svizzera/Svizra, Zürich.");
    EXPECT_EQ(lines[2], middle_lines("Deutsch")[0]);
    // The location line pushes the ten middle lines down to indexes 2 to 11, so the language rule,
    // index 7 among them, lands at 9 and the exclusion follows at 12.
    EXPECT_EQ(lines[9], "- Deutsch language");
    EXPECT_EQ(lines[12], "- NEVER use these as keywords (already stored as location): Schweiz/Suisse/Svizzera/Svizra, Zürich");
    EXPECT_EQ(lines[13], TAIL_LINES[0]);
}

TEST(AiPrompt, APoiAloneGivesOnlyThePoiLine)
{
    GeoInfo place;
    place.poi = "東京タワー";
    const auto lines = lines_of(build_ai_prompt(place, "English"));
    // No exclusion line comes with a lone POI: after one added line the middle block fills indexes
    // 2 to 11 and the tail starts directly at 12.
    ASSERT_EQ(lines.size(), 16U);
    EXPECT_EQ(lines[0], "Analyze this photo.");
    EXPECT_EQ(lines[1], "Nearby POI: 東京タワー.");
    EXPECT_EQ(lines[2], middle_lines("English")[0]);
    EXPECT_EQ(lines[12], TAIL_LINES[0]);
}

TEST(AiPrompt, AllFourNamesInOrderAndThePoiAfterThem)
{
    GeoInfo place{"France", "FR", "Île-de-France", "Paris", "Quartier du Gros-Caillou", "Tour Eiffel"};
    const auto lines = lines_of(build_ai_prompt(place, "English"));
    ASSERT_EQ(lines.size(), 18U);
    // The country code FR, second in the initializer, is left out of the location and of the
    // excluded names, and so is the POI.
    EXPECT_EQ(lines[1], "Location: France, Île-de-France, Paris, Quartier du Gros-Caillou.");
    EXPECT_EQ(lines[2], "Nearby POI: Tour Eiffel.");
    EXPECT_EQ(lines[13], "- NEVER use these as keywords (already stored as location): France, Île-de-France, Paris, "
                         "Quartier du Gros-Caillou");
    EXPECT_EQ(ai_place_names(place), (std::vector<std::string>{"France", "Île-de-France", "Paris", "Quartier du Gros-Caillou"}));
}

} // namespace
} // namespace ortelo
