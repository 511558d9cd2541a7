// IPTC is written as UTF-8, and Latin-1 IPTC written by older tools is converted first.
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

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

// Returns a JPEG with an IPTC record as a minimal other tool writes it: City only, Latin-1 bytes,
// no ApplicationRecordVersion and no CodedCharacterSet.
std::filesystem::path bare_latin1_iptc_photo(const std::filesystem::path& folder)
{
    const auto plain = testing_kit::make_photo(folder, "plain.jpg");
    std::string bytes = testing_kit::read_file(plain);
    const std::string city = "caf\xe9";
    std::string iptc = "\x1c\x02\x5a";
    iptc += static_cast<char>(0);
    iptc += static_cast<char>(city.size());
    iptc += city;
    if (iptc.size() % 2 != 0) {
        iptc += '\0';
    }
    std::string resource = "8BIM";
    resource += "\x04\x04";
    resource += std::string(2, '\0'); // empty name, padded
    const auto size = static_cast<std::uint32_t>(iptc.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        resource += static_cast<char>((size >> shift) & 0xFF);
    }
    resource += iptc;
    const std::string payload = std::string("Photoshop 3.0\0", 14) + resource;
    std::string segment = "\xFF\xED";
    segment += static_cast<char>(((payload.size() + 2) >> 8) & 0xFF);
    segment += static_cast<char>((payload.size() + 2) & 0xFF);
    segment += payload;
    bytes.insert(2, segment);
    const auto file = folder / "other_tool.jpg";
    std::ofstream{file, std::ios::binary} << bytes;
    return file;
}

TEST(IptcCharset, ConvertsIptcThatLacksApplicationRecordVersion)
{
    const testing_kit::TempFolder folder;
    const auto photo = bare_latin1_iptc_photo(folder.path());
    ASSERT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "café");
    ASSERT_FALSE(testing_kit::read_tag(photo, "IPTC:ApplicationRecordVersion").has_value());
    EXPECT_TRUE(write_country({photo.string()}, "東京").all_written);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "café");
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Country-PrimaryLocationName"), "東京");
}

TEST(IptcCharset, ConversionMustOpenTheRun)
{
    suite::ExiftoolArgs args;
    args.option("-json");
    EXPECT_THROW(suite::add_iptc_utf8_conversion(args, {"/a.jpg"}), std::logic_error);
}

} // namespace
