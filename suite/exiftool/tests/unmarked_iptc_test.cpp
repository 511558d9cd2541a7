// The suite's one reading of IPTC without the UTF-8 marker, on answer texts and on real photos.
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/unmarked_iptc.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(UnmarkedIptc, AllUtf8ValuesAreReadAsUtf8ElseAllStayLatin1)
{
    struct Case {
        const char* what;
        std::vector<std::string> read; // as ExifTool's Latin reading gave them
        // The same values as expected after the call.
        std::vector<std::string> taken;
    };
    // "ü" is stored as the bytes C3 BC, which Latin reading shows as "Ã¼". "€" is E2 82 AC, where
    // 82 shows as "‚", a character found just in the Windows-1252 range. "café" ends in the lone
    // byte E9, which is not well-formed UTF-8, so "ZÃ¼rich" beside it has to stay too.
    const Case cases[] = {
        {"UTF-8 bytes", {"ZÃ¼rich", "Â© Agency", "plain"}, {"Zürich", "© Agency", "plain"}},
        {"Windows-1252 range", {"â‚¬ 5", "â€œquotedâ€\u009d"}, {"€ 5", "“quoted”"}},
        {"one real Latin-1 value keeps them all", {"ZÃ¼rich", "café"}, {"ZÃ¼rich", "café"}},
        {"a character Latin-1 cannot give", {"ZÃ¼rich", "東京"}, {"ZÃ¼rich", "東京"}},
        {"ASCII only", {"Paris", "1.50"}, {"Paris", "1.50"}},
    };
    for (const auto& c : cases) {
        // The call changes the texts in place, so it works on a copy. The vector must not grow
        // once the pointers to its elements are taken.
        std::vector<std::string> values = c.read;
        std::vector<std::string*> pointers;
        for (auto& value : values) {
            pointers.push_back(&value);
        }
        suite::read_unmarked_iptc_as_written(pointers);
        EXPECT_EQ(values, c.taken) << c.what;
    }
    // U+00E9 is its own byte E9, "€" comes from the table for 80 to 9F, and "東" is in neither
    // range.
    EXPECT_EQ(suite::latin1_bytes("café"), std::string{"caf\xe9"});
    EXPECT_EQ(suite::latin1_bytes("€"), std::string{"\x80"});
    EXPECT_FALSE(suite::latin1_bytes("東").has_value());
}

TEST(UnmarkedIptc, AnswerObjectsWithAndWithoutGroupNames)
{
    auto grouped = suite::parse_exiftool_json(R"({"SourceFile": "/p.jpg", "IPTC:City": "ZÃ¼rich",
        "IPTC:Keywords": ["Ã¼ber", 7], "IPTC2:Caption-Abstract": "Â©", "XMP-photoshop:City": "ZÃ¼rich"})");
    suite::read_unmarked_iptc_as_written(grouped);
    EXPECT_EQ(grouped["IPTC:City"], "Zürich");
    EXPECT_EQ(grouped["IPTC:Keywords"][0], "über");
    // The number has become text in the parse already; the call under test changes strings only.
    EXPECT_EQ(grouped["IPTC:Keywords"][1], "7");
    EXPECT_EQ(grouped["IPTC2:Caption-Abstract"], "©");
    EXPECT_EQ(grouped["XMP-photoshop:City"], "ZÃ¼rich") << "XMP is never touched";

    // Each record is taken by its own bytes: a Latin-1 byte in a second record (as an agency's
    // blank copy holds) changes nothing for the first, which the suite's writes only mark UTF-8.
    auto two_records = suite::parse_exiftool_json(
        R"({"IPTC:City": "ZÃ¼rich", "IPTC2:By-line": "Getty ÷ï", "IPTC2:City": "GenÃ¨ve"})");
    // "÷ï" stands for the bytes F7 EF, which cannot occur in that order in UTF-8, so the second
    // record is left as read.
    suite::read_unmarked_iptc_as_written(two_records);
    EXPECT_EQ(two_records["IPTC:City"], "Zürich");
    EXPECT_EQ(two_records["IPTC2:By-line"], "Getty ÷ï");
    // On its own this value would become "Genève"; it stays because it shares a record with the
    // By-line.
    EXPECT_EQ(two_records["IPTC2:City"], "GenÃ¨ve");

    // Without group names the caller has to say which keys are IPTC. "Subject" holds the same text
    // as "Keywords" but is not listed, so it stays.
    constexpr std::array<std::string_view, 2> bare_keys{"City", "Keywords"};
    auto bare = suite::parse_exiftool_json(R"({"City": "ZÃ¼rich", "Keywords": "Ã¼ber", "Subject": "Ã¼ber"})");
    suite::read_unmarked_iptc_as_written(bare, bare_keys);
    EXPECT_EQ(bare["City"], "Zürich");
    EXPECT_EQ(bare["Keywords"], "über");
    EXPECT_EQ(bare["Subject"], "Ã¼ber");

    // Marked UTF-8, ExifTool decoded it already: a value that only looks like UTF-8 read as Latin-1 stays.
    for (const char* text : {R"({"IPTC:CodedCharacterSet": "UTF8", "IPTC:City": "ZÃ¼rich"})",
                             R"({"CodedCharacterSet": "UTF8", "City": "ZÃ¼rich"})"}) {
        auto marked = suite::parse_exiftool_json(text);
        const auto before = marked;
        // With the bare keys passed, "City" in the second text would be decoded if the marker were
        // not looked at first.
        suite::read_unmarked_iptc_as_written(marked, bare_keys);
        EXPECT_EQ(marked, before) << text;
    }
}

TEST(UnmarkedIptc, RealUnmarkedUtf8IptcReadsBackAsWritten)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(
        folder.path(), "agency.jpg",
        {.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Caption-Abstract", "© Agency"}, {"IPTC:Keywords", "Bahnhofstraße"}},
         .iptc_unmarked_utf8 = true});
    // The marker is asked for along with the values, because its absence from the answer is what
    // shows that the IPTC is unmarked.
    const auto run = testing_kit::run_exiftool(
        {"-json", "-G1", "-IPTC:CodedCharacterSet", "-IPTC:City", "-IPTC:Caption-Abstract", "-IPTC:Keywords",
         photo.string()});
    auto answer = suite::parse_exiftool_json(run.out);
    ASSERT_TRUE(answer.is_array() && answer.size() == 1) << run.out;
    ASSERT_FALSE(answer[0].contains("IPTC:CodedCharacterSet")) << "the fixture carries no marker";
    // Proves that ExifTool gave the Latin reading; if it had answered "Zürich" itself, the checks
    // after the call would pass without any work done.
    ASSERT_EQ(answer[0]["IPTC:City"], "ZÃ¼rich");
    suite::read_unmarked_iptc_as_written(answer[0]);
    EXPECT_EQ(answer[0]["IPTC:City"], "Zürich");
    EXPECT_EQ(answer[0]["IPTC:Caption-Abstract"], "© Agency");
    // "ß" is C3 9F, and 9F reads as "Ÿ" in Windows-1252, so this value needs the table for 80 to
    // 9F.
    EXPECT_EQ(answer[0]["IPTC:Keywords"], "Bahnhofstraße");
}

} // namespace
