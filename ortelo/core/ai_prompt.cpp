#include "ortelo/core/ai_prompt.hpp"

namespace ortelo {

namespace {

// Returns the names joined with ", ".
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name;
    }
    return text;
}

} // namespace

std::vector<std::string> ai_place_names(const std::optional<GeoInfo>& geo_info)
{
    std::vector<std::string> names;
    if (!geo_info) {
        return names;
    }
    for (const std::string* value : {&geo_info->country, &geo_info->state, &geo_info->city, &geo_info->sublocation}) {
        if (!value->empty()) {
            names.push_back(*value);
        }
    }
    return names;
}

std::string build_ai_prompt(const std::optional<GeoInfo>& geo_info, std::string_view language)
{
    const auto names = ai_place_names(geo_info);
    const std::string places = joined(names);
    const std::string poi = geo_info ? geo_info->poi : std::string{};

    std::string prompt = "Analyze this photo.";
    if (!names.empty()) {
        prompt += "\nLocation: " + places + ".";
    }
    if (!poi.empty()) {
        prompt += "\nNearby POI: " + poi + ".";
    }
    prompt +=
        "\nIdentify specific things visible in the image: named statues, paintings, artworks, churches, bridges, "
        "lakes, mountains, buildings, restaurants, street art, food dishes, nature, animals."
        "\nIf you recognize a specific landmark or artwork, name it."
        "\nAssume this is the user's own photo."
        "\nDo NOT use the word \"selfie\". If people are visible, describe the scene."
        "\nRespond ONLY in valid JSON (keywords FIRST, then description):"
        "\n{\"keywords\": [\"kw1\",\"kw2\",\"kw3\"], \"description\": \"scene description\", \"quality\": \"good\"}"
        "\nRules:"
        "\n- ";
    prompt += language;
    prompt +=
        " language"
        "\n- keywords: 3-10 concise keywords (1-3 words each)"
        "\n- first keyword should be the most specific identifiable thing (e.g. statue name, artwork title, "
        "building name, lake name)";
    if (!names.empty()) {
        prompt += "\n- NEVER use these as keywords (already stored as location): " + places;
    }
    prompt +=
        "\n- keywords describe WHAT is in the photo, not WHERE it is"
        "\n- description: 3-8 words, describe the scene/place"
        "\n- prefer specific identifications over generic terms"
        "\n- quality: \"good\" or \"poor\" (blurry, overexposed, underexposed, out of focus)";
    return prompt;
}

} // namespace ortelo
