// Structures written in ExifTool's structure syntax come back as they were read.
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/structure_text.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StructureText, SpecialCharactersAndEdgeBlanksAreEscaped)
{
    // The comma, the bar and the four kinds of bracket get a bar put before them; quotes, inner
    // blanks and non-ASCII text pass unchanged.
    EXPECT_EQ(suite::structure_value("Da, Vinci }x]|\"q\" {[ 東京"), "Da|, Vinci |}x|]||\"q\" |{|[ 東京");
    // A blank is escaped just at the ends of a value, so " a " gains two bars.
    EXPECT_EQ(suite::structure_value(" a "), "| a| ");
    // The ordered type keeps B before A, where plain json would sort them. 1.50 is parsed as a
    // number and loses its last zero, and the null member is left out.
    EXPECT_EQ(suite::structure_text(nlohmann::ordered_json::parse(R"({"B":"x","A":[1.50,"y"],"N":null})")),
              "{B=x,A=[1.5,y]}");
}

TEST(StructureText, AStructureReadFromAPhotoIsWrittenBackWhole)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "shown.jpg");
    // Every value ExifTool's syntax treats specially, a number-like text, another language and a list.
    const auto written = nlohmann::ordered_json::parse(R"([
        {"City": " Paris, 7e ", "CountryCode": "0750", "LocationId": ["a|b", "[c]"],
         "LocationName": "Tour {Eiffel}", "LocationName-fr": "Tour Eiffel", "Sublocation": "Line\nbreak"},
        {"City": "Paris", "LocationName": "Champ de Mars"}])");
    const suite::ExiftoolRunner runner{testing_kit::real_exiftool_profile()};
    suite::ExiftoolArgs args;
    args.option("-overwrite_original").assign("XMP-iptcExt:LocationShown", suite::structure_text(written));
    args.file(photo.string());
    // Stops here when the write fails, so that a refused write is not mistaken for a reading error
    // below.
    ASSERT_TRUE(suite::judge_write(runner.run_argument_file(args), 1, false).all_written);

    const auto run = testing_kit::run_exiftool({"-json", "-G1", "-struct", "-XMP-iptcExt:LocationShown", photo.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto read = suite::parse_exiftool_json(run.out).at(0).at("XMP-iptcExt:LocationShown");
    // The conversion to plain json drops the member order, so names, values and list order decide.
    // "0750" has to return as text with its zero.
    EXPECT_EQ(read, nlohmann::json(written)) << read.dump();
}

} // namespace
