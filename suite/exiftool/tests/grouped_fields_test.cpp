// Taking fields from "-G1" answers by a named order of groups: blank second IPTC records,
// stray EXIF sizes, empty list items, and GPS signs from the Composite value or the reference
// letters, whatever the keys' alphabetical order.
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_limits.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using suite::OtherGroups;
using Texts = std::vector<std::string>;

// Returns the one object of an answer text, parsed as the readers parse it.
nlohmann::json object_of(const std::string& text)
{
    return suite::parse_exiftool_json("[" + text + "]").at(0);
}

TEST(GroupedFields, NamedGroupsComeFirstAndEmptyValuesCountAsAbsent)
{
    // "IPTC2" sorts before "IPTC", "IFD0" before "PNG": the keys' order must not decide.
    const auto object = object_of(
        R"({"IPTC2:City":"","IPTC:City":"Pasadena","IPTC2:Keywords":"","IPTC2:Province-State":"CA",)"
        R"("IPTC:Province-State":"","IPTC2:Headline":["",""],"IPTC:Sub-location":["","Old town",""],)"
        R"("IFD0:ImageWidth":4000,"PNG:ImageWidth":64,"IFD1:ImageHeight":120,"XMP-dc:Subject":["","a","",7]})");
    EXPECT_EQ(suite::grouped_text(object, suite::IPTC_GROUPS, "City"), "Pasadena");
    EXPECT_EQ(suite::grouped_text(object, suite::IPTC_GROUPS, "Province-State"), "CA");
    EXPECT_EQ(suite::grouped_list(object, suite::IPTC_GROUPS, "Keywords"), Texts{});
    EXPECT_EQ(suite::grouped_member(object, suite::IPTC_GROUPS, "Headline"), nullptr);
    EXPECT_EQ(suite::grouped_text(object, suite::IPTC_GROUPS, "Sub-location"), "Old town");
    EXPECT_EQ(suite::grouped_text(object, suite::SIZE_GROUPS, "ImageWidth"), "64");
    // A group outside the named order only when the caller takes others, and only after them.
    EXPECT_EQ(suite::grouped_text(object, suite::SIZE_GROUPS, "ImageHeight"), "");
    EXPECT_EQ(suite::grouped_text(object, suite::SIZE_GROUPS, "ImageHeight", OtherGroups::taken_last), "120");
    const std::array<std::string_view, 1> dc{"XMP-dc"};
    EXPECT_EQ(suite::grouped_list(object, dc, "Subject"), (Texts{"a", "7"}));
    EXPECT_EQ(suite::grouped_text(nlohmann::json("not an object"), dc, "Subject"), "");
}

TEST(GroupedFields, GpsTakesTheSignedCompositeValueElseAppliesTheReferenceLetter)
{
    struct Case {
        const char* answer;
        std::optional<double> latitude;
        std::optional<double> longitude;
    };
    const std::vector<Case> cases{
        // Composite signed, whatever the unsigned record says or where its key sorts.
        {R"({"Composite:GPSLatitude":-33.85,"GPS:GPSLatitude":33.85,"Composite:GPSLongitude":-151.2,)"
         R"("GPS:GPSLongitude":151.2,"GPS:GPSLatitudeRef":"S","GPS:GPSLongitudeRef":"W"})",
         -33.85, -151.2},
        // A maker's own unsigned record with its letters (a thermal camera in Los Angeles).
        {R"({"FLIR:GPSLatitude":34.0754,"FLIR:GPSLongitude":118.2543,"FLIR:GPSLatitudeRef":"N",)"
         R"("FLIR:GPSLongitudeRef":"W"})",
         34.0754, -118.2543},
        // Letters as ExifTool prints them without "#", any case.
        {R"({"GPS:GPSLatitude":1.5,"GPS:GPSLatitudeRef":"South","GPS:GPSLongitude":2.5,"GPS:GPSLongitudeRef":"east"})",
         -1.5, 2.5},
        // The EXIF record before XMP and before a maker's record; XMP's own sign stands.
        {R"({"AAA:GPSLatitude":9,"AAA:GPSLatitudeRef":"N","GPS:GPSLatitude":4,"GPS:GPSLatitudeRef":"S",)"
         R"("XMP-exif:GPSLongitude":-70.25})",
         -4.0, -70.25},
        // Nothing usable: missing, empty, not a number.
        {R"({"GPS:GPSLatitude":"","Composite:GPSLongitude":"far"})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto object = object_of(c.answer);
        EXPECT_EQ(suite::signed_gps_coordinate(object, "GPSLatitude"), c.latitude);
        EXPECT_EQ(suite::signed_gps_coordinate(object, "GPSLongitude"), c.longitude);
    }
}

TEST(GroupedFields, ATwinFieldIsTheIptcCopyElseXmpAndNeverTheCutOfALongerXmpValue)
{
    const std::string long_city = "Llanfairpwllgwyngyll-gogerychwyrndrobwll-llantysilio-gogog"; // 58 bytes
    const std::string tokyo = "Ünïcödé Stadt 東京都渋谷区神南";
    struct Case {
        std::string answer;
        std::string city;
        const char* why;
    };
    const nlohmann::json cut_by_us = long_city.substr(0, 32);
    const std::vector<Case> cases{
        {R"({"IPTC:City":"Wien","XMP-photoshop:City":"Vienna"})", "Wien", "IPTC first, even when XMP differs"},
        {R"({"IPTC:City":"","XMP-photoshop:City":"Vienna"})", "Vienna", "an empty IPTC copy is absent"},
        {R"({"IPTC2:City":"Graz","XMP-photoshop:City":"Vienna"})", "Graz", "a second IPTC record counts as IPTC"},
        {R"({"XMP-photoshop:City":"Vienna"})", "Vienna", "XMP only (HEIC, or another program)"},
        {R"({"IPTC:City":)" + cut_by_us.dump() + R"(,"XMP-photoshop:City":")" + long_city + R"("})", long_city,
         "the suite's own cut gives way to the whole XMP value"},
        {R"({"IPTC:City":"Ünïcödé Stadt 東京都渋..","XMP-photoshop:City":")" + tokyo + R"("})", tokyo,
         "so does ExifTool's byte cut with dots"},
        {R"({"IPTC:City":"Ünïcödé Stadt 東京都","XMP-photoshop:City":")" + tokyo + R"("})", "Ünïcödé Stadt 東京都",
         "a shorter start is a value of its own"},
        {R"({"IPTC:City":"Graz"})", "Graz", "IPTC only"},
        {R"({})", "", "neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(suite::twin_text(object_of(c.answer), "IPTC:City", "XMP-photoshop:City"), c.city);
    }
    EXPECT_TRUE(suite::iptc_cut_of("IPTC:City", long_city.substr(0, 32), long_city));
    EXPECT_FALSE(suite::iptc_cut_of("IPTC:City", long_city, long_city));
    EXPECT_FALSE(suite::iptc_cut_of("IPTC:Keywords", "short", "short but longer"));
}

TEST(GroupedFields, FiniteNumbersAreWholeTexts)
{
    EXPECT_EQ(suite::finite_number("34.0754261592891"), 34.0754261592891);
    EXPECT_EQ(suite::finite_number("+2"), 2.0);
    EXPECT_EQ(suite::finite_number("-1e3"), -1000.0);
    for (const char* text : {"", " 1", "1 ", "N", "inf", "nan", "1e400", "0x10", "12abc"}) {
        EXPECT_FALSE(suite::finite_number(text).has_value()) << text;
    }
}

} // namespace
