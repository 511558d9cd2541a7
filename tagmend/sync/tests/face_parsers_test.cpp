// The face-region parsers over one photo's answer object: the four formats, unnamed regions kept,
// skipped elements, and data of an unexpected kind.
#include "suite/exiftool/exact_json.hpp"
#include "tagmend/sync/face_parsers.hpp"
#include "tagmend/sync/face_reader.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using tagmend::FaceRegion;

// Parses an answer object as the readers do (numbers keep their texts).
json entry(std::string_view text)
{
    return suite::parse_exiftool_json(text);
}

TEST(FaceParsers, MwgRegionsKeepNamesTypesAndUnnamedOnes)
{
    const auto [regions, applied] = tagmend::_parse_mwg_regions(entry(R"({"RegionInfo": {
        "AppliedToDimensions": {"W": 4000, "H": 3000, "Unit": "pixel"},
        "RegionList": [
          {"Area": {"X": 0.5, "Y": 0.4, "W": 0.2, "H": 0.3, "Unit": "normalized"}, "Name": " Anna "},
          {"Name": "No Area", "Type": ""},
          {"Area": {"X": "", "Y": "0.1", "W": 0.1, "H": 0.1}, "Type": "Pet"},
          {"Area": {"X": 1.5, "Y": -0.25, "W": 0.1, "H": 0.1}, "Name": "0"}]}})"));
    ASSERT_EQ(regions.size(), 4U);
    EXPECT_EQ(regions[0].name, "Anna");
    EXPECT_DOUBLE_EQ(regions[0].x, 0.5);
    EXPECT_DOUBLE_EQ(regions[0].h, 0.3);
    EXPECT_EQ(regions[0].type, "Face");
    EXPECT_EQ(regions[0].source, "mwg");
    EXPECT_FALSE(regions[1].has_coords());
    EXPECT_EQ(regions[1].type, ""); // a present but empty type stays empty
    EXPECT_EQ(regions[2].name, ""); // carried through without a name
    EXPECT_EQ(regions[2].type, "Pet");
    EXPECT_DOUBLE_EQ(regions[2].x, 0.0);
    EXPECT_EQ(regions[3].name, "0"); // a number-like name is a name
    EXPECT_DOUBLE_EQ(regions[3].x, 1.5);
    EXPECT_EQ(applied.at("W"), "4000");
}

TEST(FaceParsers, MpRectanglesBecomeCentresAndBadOnesAreDropped)
{
    const auto regions = tagmend::_parse_mp_regions(entry(R"({"RegionInfoMP": {"Regions": [
        {"PersonDisplayName": "Bob", "Rectangle": "0.1, 0.2, 0.3, 0.4"},
        {"PersonDisplayName": "Three", "Rectangle": "0.1, 0.2, 0.3"},
        {"PersonDisplayName": "Five", "Rectangle": "0.1, 0.2, 0.3, 0.4, 0.5"},
        {"PersonDisplayName": "Word", "Rectangle": "0.1, x, 0.3, 0.4"},
        {"PersonDisplayName": "Gap", "Rectangle": "0.1,,0.3,0.4"},
        {"PersonDisplayName": "NoRect"},
        {"Rectangle": "0. 5,0.5,0.1,0.1"}]}})"));
    ASSERT_EQ(regions.size(), 2U);
    EXPECT_EQ(regions[0].name, "Bob");
    EXPECT_DOUBLE_EQ(regions[0].x, 0.25);
    EXPECT_DOUBLE_EQ(regions[0].y, 0.4);
    EXPECT_DOUBLE_EQ(regions[0].w, 0.3);
    EXPECT_EQ(regions[0].source, "mp");
    EXPECT_EQ(regions[1].name, "");
    EXPECT_DOUBLE_EQ(regions[1].x, 0.55); // spaces inside a number are removed
    // The MWG structure's name yields no MP regions.
    EXPECT_TRUE(tagmend::_parse_mp_regions(entry(R"({"RegionInfo": {"RegionList": []}})")).empty());
}

TEST(FaceParsers, AcdseeTakesDlyAreaFirstAndPersonInImageIsTrimmed)
{
    const auto regions = tagmend::_parse_acdsee_regions(entry(R"({"RegionInfoACDSee": {"RegionList": [
        {"DLYArea": {"X": 0.3, "Y": 0.3, "W": 0.1, "H": 0.1}, "Area": {"X": 0.9, "Y": 0.9, "W": 0.1, "H": 0.1},
         "Name": "Carl"},
        {"ALYArea": {"X": 0.6, "Y": 0.6, "W": 0.2, "H": 0.2}, "Name": "Dora", "Type": "Face"}]}})"));
    ASSERT_EQ(regions.size(), 2U);
    EXPECT_DOUBLE_EQ(regions[0].x, 0.3);
    EXPECT_DOUBLE_EQ(regions[1].w, 0.2);
    EXPECT_EQ(regions[1].source, "acdsee");
    EXPECT_EQ(tagmend::_parse_acdsee_regions(entry(R"({"Regions": {"RegionList": [{"Name": "E"}]}})")).size(), 1U);

    EXPECT_EQ(tagmend::_parse_iptc_person_in_image(entry(R"({"PersonInImage": "Solo"})")),
              std::vector<std::string>{"Solo"});
    EXPECT_EQ(tagmend::_parse_iptc_person_in_image(entry(R"({"PersonInImage": [" Anna ", "", "Bob"]})")),
              (std::vector<std::string>{"Anna", "Bob"}));
}

TEST(FaceParsers, DataOfAnUnexpectedKindFails)
{
    for (const char* text : {R"({"RegionInfo": "text"})", R"({"RegionInfo": {"RegionList": ["x"]}})",
                             R"({"RegionInfo": {"RegionList": {"a": 1}}})",
                             R"({"RegionInfo": {"RegionList": [{"Name": "A", "Area": {"X": "left"}}]}})"}) {
        EXPECT_THROW((void)tagmend::_parse_mwg_regions(entry(text)), std::runtime_error) << text;
    }
    EXPECT_THROW((void)tagmend::_parse_iptc_person_in_image(json::parse(R"({"PersonInImage": 5})")),
                 std::runtime_error);
}

TEST(FaceParsers, AnswerObjectsGiveSizeFromAppliedDimensionsOnlyWhenBothArePositive)
{
    const auto with_both = tagmend::face_tags_from_object("/p.jpg", entry(R"({"SourceFile": "/p.jpg",
        "File:ImageWidth": 1000, "File:ImageHeight": "750",
        "XMP-mwg-rs:RegionInfo": {"AppliedToDimensions": {"W": 4000, "H": 3000}}})"));
    EXPECT_EQ(with_both.image_w, 4000);
    EXPECT_EQ(with_both.image_h, 3000);
    EXPECT_FALSE(with_both.has_any_faces());
    const auto half = tagmend::face_tags_from_object("/p.jpg", entry(R"({"File:ImageWidth": 1000,
        "File:ImageHeight": 750, "XMP-mwg-rs:RegionInfo": {"AppliedToDimensions": {"W": 4000, "H": 0}},
        "XMP-dc:Subject": ["Anna", " "], "XMP-iptcExt:PersonInImage": "Anna"})"));
    EXPECT_EQ(half.image_w, 1000);
    EXPECT_EQ(half.image_h, 750);
    EXPECT_EQ(half.dc_subjects, std::vector<std::string>{"Anna"});
    EXPECT_TRUE(half.has_any_faces());
    const auto keywords_only = tagmend::face_tags_from_object("/p.jpg", entry(R"({"XMP-dc:Subject": "Anna"})"));
    EXPECT_FALSE(keywords_only.has_any_faces());
    EXPECT_EQ(keywords_only.image_w, 0);
}

} // namespace
