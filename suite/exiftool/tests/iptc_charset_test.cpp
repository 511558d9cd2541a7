// IPTC is written as UTF-8, and Latin-1 IPTC written by older tools is converted first.
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/iptc_check.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>

namespace {

suite::ExiftoolRunner real_runner()
{
    return suite::ExiftoolRunner{testing_kit::real_exiftool_profile()};
}

// Converts and then writes Country and one keyword to every photo in one run, IPTC alone (the digest
// is left as it is); returns the outcome.
suite::WriteOutcome write_country(const std::vector<std::string>& photos, const std::string& country)
{
    suite::ExiftoolArgs args;
    suite::add_iptc_utf8_conversion(args, photos, suite::DigestCare::leave);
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

TEST(IptcCharset, ASecondIptcRecordIsNeitherTestedNorCopiedIntoTheFirst)
{
    const testing_kit::TempFolder folder;
    // The agency's own photo: its first record is ASCII, its second holds bytes that are not UTF-8.
    const auto agency = testing_kit::copy_real_file("agency-photo-blank-second-iptc.jpg", folder.path(), "agency.jpg");
    // The same photo after an older tool wrote Latin-1 into its first record.
    const auto latin1 = testing_kit::copy_real_file("agency-photo-blank-second-iptc.jpg", folder.path(), "latin1.jpg");
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original", "-charset", "iptc=Latin", "-IPTC:City=café",
                                         "-IPTC:Keywords=één", latin1.string()})
                  .exit_code,
              0);
    const auto agency_before = testing_kit::iptc_state(agency);
    const auto latin1_before = testing_kit::iptc_state(latin1);
    ASSERT_EQ(latin1_before.datasets.value("IPTC:City", ""), "café");

    EXPECT_TRUE(write_country({agency.string(), latin1.string()}, "東京").all_written);

    const std::vector<std::string> written{"IPTC:Country-PrimaryLocationName", "IPTC:Keywords"};
    std::map<std::string, nlohmann::json> datasets;
    for (const auto& [photo, before] : {std::pair{agency, agency_before}, std::pair{latin1, latin1_before}}) {
        SCOPED_TRACE(photo.filename().string());
        const auto after = testing_kit::iptc_state(photo);
        EXPECT_EQ(testing_kit::unwritten_iptc_changes(before, after, written), std::vector<std::string>{});
        EXPECT_EQ(testing_kit::new_warnings(before, after), std::vector<std::string>{});
        EXPECT_FALSE(testing_kit::has_empty_keyword(after));
        EXPECT_EQ(after.datasets.value("IPTC:CodedCharacterSet", ""), "UTF8");
        EXPECT_EQ(after.datasets.value("IPTC:Country-PrimaryLocationName", ""), "東京");
        datasets[photo.filename().string()] = after.datasets;
    }
    // The first record's bytes were only marked: ASCII stays as it was.
    EXPECT_EQ(datasets["agency.jpg"]["IPTC:Keywords"], "new");
    // Latin-1 in the first record is re-encoded whole; the second record keeps its own values.
    EXPECT_EQ(datasets["latin1.jpg"]["IPTC:City"], "café");
    EXPECT_EQ(datasets["latin1.jpg"]["IPTC:Keywords"], nlohmann::json::array({"één", "new"}));
    EXPECT_EQ(datasets["latin1.jpg"]["IPTC2:By-line"], "Getty Images");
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

// Returns a photo whose IPTC holds `value` in `tag` as UTF-8 bytes, without the UTF-8 marker
// (as some agencies send it).
std::filesystem::path unmarked_utf8_photo(const std::filesystem::path& folder, const std::string& name,
                                          const std::string& tag, const std::string& value)
{
    const auto photo = testing_kit::make_photo(folder, name);
    const auto run = testing_kit::run_exiftool(
        {"-q", "-overwrite_original", "-charset", "iptc=UTF8", "-" + tag + "=" + value, photo.string()});
    if (run.exit_code != 0) {
        throw std::runtime_error(run.err);
    }
    return photo;
}

TEST(IptcCharset, UnmarkedUtf8IsOnlyMarkedAndLatin1IsConvertedWhole)
{
    const testing_kit::TempFolder folder;
    const auto agency = unmarked_utf8_photo(folder.path(), "agency.jpg", "IPTC:CopyrightNotice", "© Agency");
    // 31 Latin-1 bytes that grow to 62 in UTF-8, past the field's 32.
    std::string state;
    for (int i = 0; i < 31; ++i) {
        state += "é";
    }
    const auto latin1 = testing_kit::make_photo(folder.path(), "latin1.jpg",
                                                {.tags = {{"IPTC:Province-State", state}}, .iptc_latin1 = true});
    // Unmarked, ExifTool reads the agency's UTF-8 bytes as Latin-1.
    ASSERT_EQ(testing_kit::read_tag(agency, "IPTC:CopyrightNotice"), "Â© Agency");

    EXPECT_TRUE(write_country({agency.string(), latin1.string()}, "Suomi").all_written);
    EXPECT_EQ(testing_kit::read_tag(agency, "IPTC:CopyrightNotice"), "© Agency");
    EXPECT_EQ(testing_kit::read_tag(agency, "IPTC:CodedCharacterSet"), "UTF8");
    EXPECT_EQ(testing_kit::read_tag(latin1, "IPTC:Province-State"), state);
    EXPECT_EQ(testing_kit::read_tag(latin1, "IPTC:CodedCharacterSet"), "UTF8");
}

// Writes City to both sides of the photo, keeping the digest for a photo whose IPTC the writer
// knows as `before`; returns whether it was written.
bool write_city_both_sides(const std::filesystem::path& photo, const std::string& city, suite::IptcBefore before)
{
    suite::ExiftoolArgs args;
    suite::add_iptc_utf8_conversion(args, {photo.string()}, suite::DigestCare::keep);
    args.option("-overwrite_original");
    suite::mark_iptc_utf8(args);
    suite::keep_iptc_digest(args, before);
    args.assign("IPTC:City", city).assign("XMP-photoshop:City", city);
    args.file(photo.string());
    return suite::judge_write(real_runner().run_argument_file(args), 1, true).all_written;
}

TEST(IptcCharset, ABothSidesWriteKeepsTheDigestAsTrueAsItWas)
{
    const testing_kit::TempFolder folder;
    // Returns `photo` after its digest was made to agree with its IPTC.
    const auto with_digest = [](const std::filesystem::path& photo) {
        if (testing_kit::run_exiftool({"-q", "-overwrite_original", "-Photoshop:IPTCDigest=new", photo.string()})
                .exit_code != 0) {
            throw std::runtime_error("cannot set the digest");
        }
        return photo;
    };
    const auto current = with_digest(testing_kit::make_photo(
        folder.path(), "current.jpg", {.tags = {{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Paris"}}}));
    const auto stale = with_digest(testing_kit::make_photo(folder.path(), "stale.jpg", {.tags = {{"IPTC:City", "Paris"}}}));
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original", "-IPTC:City=Lyon", stale.string()}).exit_code, 0);
    const auto none = testing_kit::make_photo(folder.path(), "none.jpg", {.tags = {{"IPTC:City", "Paris"}}});
    const auto agency = with_digest(unmarked_utf8_photo(folder.path(), "agency.jpg", "IPTC:CopyrightNotice", "© Agency"));
    ASSERT_EQ(testing_kit::iptc_digest_current(current), true);
    ASSERT_EQ(testing_kit::iptc_digest_current(stale), false);
    ASSERT_EQ(testing_kit::iptc_digest_current(none), std::nullopt);
    ASSERT_EQ(testing_kit::iptc_digest_current(agency), true);
    // An image editor's photo: no IPTC records and the all-zero digest.
    const auto edited = testing_kit::make_photo(folder.path(), "edited.jpg", {.tags = {{"XMP-photoshop:City", "Paris"}}});
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original",
                                         "-Photoshop:IPTCDigest=00000000000000000000000000000000", edited.string()})
                  .exit_code,
              0);

    for (const auto& photo : {current, stale, none, agency}) {
        EXPECT_TRUE(write_city_both_sides(photo, "Berlin", suite::IptcBefore::present)) << photo;
    }
    EXPECT_TRUE(write_city_both_sides(edited, "Berlin", suite::IptcBefore::absent));
    EXPECT_EQ(testing_kit::iptc_digest_current(current), true);
    EXPECT_FALSE(testing_kit::read_tag(current, "ExifTool:Warning").has_value());
    EXPECT_EQ(testing_kit::iptc_digest_current(stale), false);
    EXPECT_EQ(testing_kit::iptc_digest_current(none), true);
    // The marking of the agency's IPTC kept its digest current too.
    EXPECT_EQ(testing_kit::iptc_digest_current(agency), true);
    EXPECT_EQ(testing_kit::read_tag(agency, "IPTC:CopyrightNotice"), "© Agency");
    // A writer that read the photo just before knows it held no IPTC: the IPTC it created is current.
    EXPECT_EQ(testing_kit::iptc_digest_current(edited), true);
    EXPECT_FALSE(testing_kit::read_tag(edited, "ExifTool:Warning").has_value());
}

// Returns the values a reader of the metadata working group's rules takes ("-use MWG").
std::map<std::string, std::string> mwg_values(const std::filesystem::path& photo)
{
    return testing_kit::read_tags(photo, {"MWG:City", "MWG:Description", "MWG:Keywords"},
                                  {.extra_args = {"-use", "MWG"}});
}

TEST(IptcCharset, AnAllZeroDigestCountsAsAMatchOnlyOnAPhotoKnownToHoldNoIptc)
{
    const testing_kit::TempFolder folder;
    const std::string zeros(32, '0');
    // An editor changed the IPTC after the XMP and left the all-zero digest: MWG readers take the IPTC.
    const testing_kit::PhotoSpec newer_iptc{.tags = {{"IPTC:City", "Paris"},
                                                     {"XMP-photoshop:City", "Lyon"},
                                                     {"IPTC:Caption-Abstract", "New caption"},
                                                     {"XMP-dc:Description", "Old caption"},
                                                     {"Photoshop:IPTCDigest", zeros}}};
    // The same digest on a photo without IPTC records.
    const testing_kit::PhotoSpec no_iptc{.tags = {{"XMP-photoshop:City", "Lyon"}, {"Photoshop:IPTCDigest", zeros}}};
    struct Case {
        const char* name;
        const testing_kit::PhotoSpec& spec;
        suite::IptcBefore before;
        std::map<std::string, std::string> mwg_after;  // besides MWG:Keywords "added"
        std::optional<bool> current_after;
    };
    const Case cases[] = {
        {"iptc-unknown", newer_iptc, suite::IptcBefore::unknown,
         {{"MWG:City", "Paris"}, {"MWG:Description", "New caption"}}, false},
        {"iptc-present", newer_iptc, suite::IptcBefore::present,
         {{"MWG:City", "Paris"}, {"MWG:Description", "New caption"}}, false},
        // Not read first: the digest that describes no IPTC goes before the write, which makes one.
        {"none-unknown", no_iptc, suite::IptcBefore::unknown, {{"MWG:City", "Lyon"}}, true},
        {"none-absent", no_iptc, suite::IptcBefore::absent, {{"MWG:City", "Lyon"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = testing_kit::make_photo(folder.path(), std::string{c.name} + ".jpg", c.spec);
        ASSERT_EQ(testing_kit::read_tag(photo, "Photoshop:IPTCDigest"), zeros);
        // A keyword appended to both copies.
        suite::ExiftoolArgs args;
        suite::add_iptc_utf8_conversion(args, {photo.string()}, suite::DigestCare::keep);
        if (c.before == suite::IptcBefore::unknown) {
            suite::release_digest_without_iptc(args, {photo.string()});
        }
        args.option("-overwrite_original");
        suite::mark_iptc_utf8(args);
        suite::keep_iptc_digest(args, c.before);
        args.assign("IPTC:Keywords", "added", "+=").assign("XMP-dc:Subject", "added", "+=");
        args.file(photo.string());
        ASSERT_TRUE(suite::judge_write(real_runner().run_argument_file(args), 1, true).all_written);

        auto expected = c.mwg_after;
        expected["MWG:Keywords"] = "added";
        EXPECT_EQ(mwg_values(photo), expected);
        EXPECT_EQ(testing_kit::iptc_digest_current(photo), c.current_after);
    }
}

TEST(IptcCharset, ConversionMustOpenTheRunAndAWriterThatDidNotReadMustReleaseFirst)
{
    suite::ExiftoolArgs args;
    args.option("-json");
    EXPECT_THROW(suite::add_iptc_utf8_conversion(args, {"/a.jpg"}, suite::DigestCare::keep), std::logic_error);
    suite::ExiftoolArgs unread;
    suite::add_iptc_utf8_conversion(unread, {"/a.jpg"}, suite::DigestCare::keep);
    EXPECT_THROW(suite::keep_iptc_digest(unread, suite::IptcBefore::unknown), std::logic_error);
    suite::release_digest_without_iptc(unread, {"/a.jpg"});
    EXPECT_NO_THROW(suite::keep_iptc_digest(unread, suite::IptcBefore::unknown));
}

} // namespace
