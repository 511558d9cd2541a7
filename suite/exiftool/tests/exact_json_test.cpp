#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ExactJson, NumbersKeepTheirDigitsAndBooleansBecomeTexts)
{
    const auto answer = suite::parse_exiftool_json(
        R"([{"SourceFile":"/a.jpg","A":1.50,"B":-7,"C":18446744073709551615,"D":1e400,"K":-0,"L":1E5,"E":true,"F":false,)"
        R"("G":null,"H":[1.0,"x",{"I":2.250}],"J":"text"}])");
    ASSERT_TRUE(answer.is_array());
    const auto& object = answer.at(0);
    EXPECT_EQ(object.at("A"), "1.50");
    EXPECT_EQ(object.at("B"), "-7");
    EXPECT_EQ(object.at("C"), "18446744073709551615");
    EXPECT_EQ(object.at("D"), "1e400");
    EXPECT_EQ(object.at("K"), "-0");
    EXPECT_EQ(object.at("L"), "1E5");
    EXPECT_EQ(object.at("E"), "true");
    EXPECT_EQ(object.at("F"), "false");
    EXPECT_TRUE(object.at("G").is_null());
    EXPECT_EQ(object.at("H").at(0), "1.0");
    EXPECT_EQ(object.at("H").at(2).at("I"), "2.250");
    EXPECT_EQ(suite::member_text(object, "J"), "text");
    EXPECT_EQ(suite::member_text(object, "H").value_or("").substr(0, 8), "1.0, x, ");
    EXPECT_FALSE(suite::member_text(object, "G").has_value());
    EXPECT_FALSE(suite::member_text(object, "missing").has_value());
    EXPECT_EQ(suite::member_list(object, "A"), (std::vector<std::string>{"1.50"}));
    EXPECT_THROW((void)suite::parse_exiftool_json("[{\"a\":"), std::runtime_error);
}

TEST(ExactJson, RealExiftoolNumberLikeTextsComeBackAsWritten)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(
        folder.path(), "n.jpg",
        {.tags = {{"XMP-dc:Description", "1.50"}, {"XMP-dc:Title", "true"}, {"XMP-dc:Rights", "-0"}, {"XMP-dc:Source", "1e400"}, {"XMP-dc:Subject", "0.10"},
                  {"XMP-dc:Subject", "007"}}});
    const auto run = testing_kit::run_exiftool({"-json", "-G1", "-XMP-dc:all", photo.string()});
    const auto answer = suite::parse_exiftool_json(run.out);
    const auto& object = answer.at(0);
    EXPECT_EQ(suite::member_text(object, "XMP-dc:Description"), "1.50");
    EXPECT_EQ(suite::member_text(object, "XMP-dc:Title"), "true");
    EXPECT_EQ(suite::member_text(object, "XMP-dc:Rights"), "-0");
    EXPECT_EQ(suite::member_text(object, "XMP-dc:Source"), "1e400");
    EXPECT_EQ(suite::member_list(object, "XMP-dc:Subject"), (std::vector<std::string>{"0.10", "007"}));
}

TEST(ExactJson, BatchAnswersAreMatchedBySourceFileNotByPosition)
{
    const auto answer = suite::parse_exiftool_json(
        R"([{"SourceFile":"/p/c.jpg","City":"C"},{"SourceFile":"/p/a.jpg","City":"A"},{"SourceFile":"/x.jpg"}])");
    std::vector<nlohmann::json> surplus;
    const auto found = suite::index_by_source_file(answer, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, &surplus);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(suite::member_text(found.at("/p/a.jpg"), "City"), "A");
    EXPECT_EQ(suite::member_text(found.at("/p/c.jpg"), "City"), "C");
    EXPECT_FALSE(found.contains("/p/b.jpg"));
    ASSERT_EQ(surplus.size(), 1U);
    EXPECT_EQ(surplus.front().at("SourceFile"), "/x.jpg");
}

} // namespace
