// IPTC is written as UTF-8, and Latin-1 IPTC written by older tools is converted first.
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

suite::ExiftoolRunner real_runner()
{
    suite::ExiftoolProfile profile;
    profile.program = [] { return testing_kit::exiftool_program().string(); };
    profile.file_head = {"-P", "-charset", "utf8", "-charset", "filename=utf8"};
    return suite::ExiftoolRunner{profile};
}

// Converts and then writes Country and one keyword to every photo in one run; returns the outcome.
suite::WriteOutcome write_country(const std::vector<std::string>& photos, const std::string& country)
{
    suite::ExiftoolArgs args;
    suite::add_iptc_utf8_conversion(args, photos);
    args.option("-overwrite_original");
    suite::mark_iptc_utf8(args);
    args.assign("IPTC:Country-PrimaryLocationName", country).assign("IPTC:Keywords", "new", "+=");
    for (const auto& photo : photos) {
        args.file(photo);
    }
    const auto run = real_runner().run_argument_file(args);
    return suite::judge_write(run, photos.size(), true);
}

TEST(IptcCharset, Latin1IptcKeepsItsValuesWhenUtf8IsWritten)
{
    const testing_kit::TempFolder folder;
    const auto latin1 = testing_kit::make_photo(
        folder.path(), "latin1.jpg",
        {.tags = {{"IPTC:City", "café"}, {"IPTC:Keywords", "één"}, {"IPTC:Keywords", "zwei"}}, .iptc_latin1 = true});
    const auto utf8 = testing_kit::make_photo(folder.path(), "utf8.jpg",
                                              {.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Keywords", "k"}}});
    const auto bare = testing_kit::make_photo(folder.path(), "bare.jpg");
    // The fixture really is Latin-1: its bytes read as Latin-1 only.
    ASSERT_FALSE(testing_kit::read_tag(latin1, "IPTC:CodedCharacterSet").has_value());

    const auto outcome = write_country({latin1.string(), utf8.string(), bare.string()}, "東京");
    EXPECT_TRUE(outcome.all_written);
    EXPECT_EQ(outcome.written, 3U);

    EXPECT_EQ(testing_kit::read_tag(latin1, "IPTC:City"), "café");
    EXPECT_EQ(testing_kit::read_tag(latin1, "IPTC:Country-PrimaryLocationName"), "東京");
    EXPECT_EQ(testing_kit::read_tag(latin1, "IPTC:CodedCharacterSet"), "UTF8");
    // Keywords are neither lost nor doubled by the copy.
    EXPECT_EQ(testing_kit::read_list(latin1, "IPTC:Keywords"), (std::vector<std::string>{"één", "zwei", "new"}));
    EXPECT_EQ(testing_kit::read_tag(utf8, "IPTC:City"), "Zürich");
    EXPECT_EQ(testing_kit::read_list(utf8, "IPTC:Keywords"), (std::vector<std::string>{"k", "new"}));
    EXPECT_EQ(testing_kit::read_tag(bare, "IPTC:Country-PrimaryLocationName"), "東京");
    EXPECT_EQ(testing_kit::read_tag(bare, "IPTC:CodedCharacterSet"), "UTF8");

    // A second write leaves the now-UTF-8 photos alone in the conversion step.
    EXPECT_TRUE(write_country({latin1.string()}, "日本").all_written);
    EXPECT_EQ(testing_kit::read_tag(latin1, "IPTC:City"), "café");
    EXPECT_EQ(testing_kit::read_list(latin1, "IPTC:Keywords"),
              (std::vector<std::string>{"één", "zwei", "new", "new"}));
}

TEST(IptcCharset, ConversionMustOpenTheRun)
{
    suite::ExiftoolArgs args;
    args.option("-json");
    EXPECT_THROW(suite::add_iptc_utf8_conversion(args, {"/a.jpg"}), std::logic_error);
}

} // namespace
