/*
 * Runs the location and AI-field calls on photos built or copied per test, then looks at the files
 * again through the batch reader and the testing_kit readers, so a value the writer and reader got
 * wrong in the same way still shows. Two JPEG write styles are told apart: et_write_iptc and
 * et_write_iptc_batch fill IPTC and its XMP copies and keep a current digest current, while
 * write_iptc_location leaves the XMP city and state alone and lets the digest go stale. Tests that
 * only need ExifTool's answer swap in a fake program whose output and exit code they set. The last
 * group covers length limits, digests and a folder of real files.
 */
#include "ortelo/core/location_fields.hpp"

#include "ortelo/core/ai_fields.hpp"

#include "metadata_fixture.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/iptc_check.hpp"
#include "testing/real_files.hpp"
#include "testing/file_io.hpp"
#include "testing/tag_reader.hpp"

#include <functional>
#include <map>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using ortelo::LocationFields;
using ortelo_test::MetadataTest;
using testing_kit::PhotoFormat;

// The members are country, state, city, sublocation and poi, in that order. The values mix
// multi-byte text with double quotes and $HOME, which would come back changed if a shell ever
// expanded or unquoted them.
const LocationFields FULL{"日本", "東京都", "café", "Shibuya \"Crossing\"", "Hachikō $HOME"};

// Returns the file name for a fixture of the format.
std::string name_for(PhotoFormat format, const std::string& stem)
{
    switch (format) {
    case PhotoFormat::Jpeg: return stem + ".jpg";
    case PhotoFormat::Png: return stem + ".png";
    case PhotoFormat::Tiff: return stem + ".tif";
    case PhotoFormat::Heic: return stem + ".heic";
    }
    // Reached only by a value outside the four enumerators. With no default label above, a
    // compiler can still warn when a new format has no case.
    return stem;
}

TEST_F(MetadataTest, UnmarkedUtf8IptcIsReadAsUtf8)
{
    // The fixture stores UTF-8 bytes without declaring the character set.
    const auto agency = photo("agency.jpg", {.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Country-PrimaryLocationName", "Schweiz ©"},
                                                      {"IPTC:Sub-location", "Bahnhofstraße"}},
                                             .iptc_unmarked_utf8 = true});
    // Proves the fixture is what the test needs: ü is the two bytes C3 BC, and a reader that takes
    // them as Latin-1 shows "Ã¼". It is an ASSERT because the batch read below would prove nothing
    // if the record were marked as UTF-8.
    ASSERT_EQ(testing_kit::read_tag(agency, "IPTC:City"), "ZÃ¼rich");
    const auto records = ortelo::et_read_iptc_batch({agency.string()});
    EXPECT_EQ(records.at(agency.string()),
              (LocationFields{.country = "Schweiz ©", .city = "Zürich", .sublocation = "Bahnhofstraße"}));
}

// Adds a photo format to the usual fixture, so a TEST_P body runs once per format, each time with
// fresh temporary folders and a fresh start of Ortelo.
class LocationFormats : public MetadataTest, public ::testing::WithParamInterface<PhotoFormat> {};

TEST_P(LocationFormats, WrittenFieldsReadBackExactlyAndTheFileTimeStays)
{
    // Whether HEIC can be encoded depends on the libheif at hand, so the case is skipped where no
    // fixture can be made. The check has to come before the first call to photo().
    if (GetParam() == PhotoFormat::Heic && !testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    const auto one = photo(name_for(GetParam(), "one"), {.format = GetParam()});
    const auto many_a = photo(name_for(GetParam(), "a"), {.format = GetParam()});
    const auto many_b = photo(name_for(GetParam(), "b"), {.format = GetParam()});
    // The new photo's time is almost now, so a write that touched the file could go unnoticed.
    // Moving it about 400 days back makes such a change plain. The time is read back after this
    // call, since that is the value the write must keep.
    ortelo_test::age_file(one);
    const auto before = std::filesystem::last_write_time(one);

    const auto [ok, message] = ortelo::et_write_iptc(one.string(), FULL);
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(message, "1 image files updated");
    EXPECT_EQ(std::filesystem::last_write_time(one), before);
    // state, country and sublocation stay empty here and must also read back empty, which the
    // comparison of many_b with the same two fields checks.
    const auto [written, failed, batch_message] =
        ortelo::et_write_iptc_batch({many_a.string(), many_b.string()}, {.city = "Zürich", .poi = "Üetliberg"});
    EXPECT_EQ(written, 2) << batch_message;
    EXPECT_EQ(failed, 0);

    const auto records = ortelo::et_read_iptc_batch({one.string(), many_a.string(), many_b.string()});
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records.at(one.string()), FULL);
    EXPECT_EQ(records.at(many_b.string()), (LocationFields{.city = "Zürich", .poi = "Üetliberg"}));
    // Both copies were written.
    EXPECT_EQ(testing_kit::read_tag(one, "XMP-photoshop:City"), "café");
    // For HEIC only the XMP copy is checked. The other formats must hold the country in IPTC as
    // well.
    if (GetParam() != PhotoFormat::Heic) {
        EXPECT_EQ(testing_kit::read_tag(one, "IPTC:Country-PrimaryLocationName"), "日本");
    }
}

// A format added to this list also needs its extension in name_for.
INSTANTIATE_TEST_SUITE_P(EveryFormat, LocationFormats,
                         ::testing::Values(PhotoFormat::Jpeg, PhotoFormat::Png, PhotoFormat::Tiff, PhotoFormat::Heic));

// The six paths cover a normal photo, a deleted one, two unusable names, an unusual spelling and a
// photo with XMP alone. Paths that yield nothing must get an empty record under their own key, so
// callers can use at() on what they passed in, and results must not shift by position when one
// photo drops out.
TEST_F(MetadataTest, BatchReadIsMatchedBySourceFileAndGivesEveryPathARecord)
{
    const auto a = photo("a.jpg", {.tags = {{"IPTC:City", "Alpha"}, {"XMP-iptcExt:LocationShownLocationName", "PA"}}});
    const auto b = photo("b.jpg", {.tags = {{"IPTC:City", "Beta"}}});
    const auto c = photo("c.jpg", {.tags = {{"IPTC:City", "Gamma"}, {"IPTC:Sub-location", "G1"}}});
    const auto xmp_only = photo("x.jpg", {.tags = {{"XMP-photoshop:City", "Only XMP"}}});
    std::filesystem::remove(b); // deleted between scan and read
    const std::string newline_path = (photos_.path() / "bad\nname.jpg").string();
    // E9 is é in Latin-1, but followed by a full stop it is not valid UTF-8. This path is skipped
    // with its own warning, unlike the path with a line feed, which is refused.
    const std::string latin1_path = (photos_.path() / "caf\xe9.jpg").string();
    // Joining "." gives a path with "/./" in it, as operator/ does not normalise. The record has
    // to be found under this spelling and not under the plain path of c.jpg.
    const std::string spelled = (photos_.path() / "." / "c.jpg").string();

    const auto records =
        ortelo::et_read_iptc_batch({a.string(), b.string(), newline_path, latin1_path, spelled, xmp_only.string()});
    EXPECT_EQ(records.size(), 6U);
    EXPECT_EQ(records.at(a.string()), (LocationFields{.city = "Alpha", .poi = "PA"}));
    EXPECT_EQ(records.at(b.string()), LocationFields{});
    EXPECT_EQ(records.at(spelled), (LocationFields{.city = "Gamma", .sublocation = "G1"}));
    // A city held only in XMP-photoshop is not reported for a JPEG, although the poi of a.jpg does
    // come from XMP.
    EXPECT_EQ(records.at(xmp_only.string()), LocationFields{});
    EXPECT_EQ(records.at(newline_path), LocationFields{});
    EXPECT_EQ(records.at(latin1_path), LocationFields{});
    EXPECT_NE(run_log().find("[WARNING] Path refused for ExifTool (empty, or holds CR, LF or NUL): "), std::string::npos);
    EXPECT_NE(run_log().find("[WARNING] Path skipped for ExifTool (not UTF-8): "), std::string::npos);
    EXPECT_TRUE(ortelo::et_read_iptc_batch({}).empty());
}

TEST_F(MetadataTest, BatchWriteCountsMissingAndUnusablePhotosAsFailed)
{
    const auto a = photo("a.jpg");
    const auto c = photo("c.png", {.format = PhotoFormat::Png});
    const auto gone = photos_.path() / "gone.jpg";
    const auto [written, failed, message] = ortelo::et_write_iptc_batch(
        {a.string(), gone.string(), c.string(), (photos_.path() / "x\ny.jpg").string()}, {.country = "Ísland"});
    // Of four paths, two are written. The deleted photo and the name with a line feed both count
    // as failed, yet only one of the two is counted as not usable in the message.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(failed, 2);
    EXPECT_NE(message.find("2 image files updated"), std::string::npos) << message;
    EXPECT_NE(message.find("1 path(s) not usable for ExifTool"), std::string::npos) << message;
    EXPECT_EQ(testing_kit::read_tag(c, "IPTC:Country-PrimaryLocationName"), "Ísland");
}

TEST_F(MetadataTest, Latin1IptcKeepsItsCityWhenACountryIsWritten)
{
    // The stored city holds é as the single byte E9, while the new country cannot be written in
    // Latin-1. If the write only marked the record as UTF-8 without converting the old city,
    // "café" would no longer read back.
    const auto old = photo("old.jpg", {.tags = {{"IPTC:City", "café"}}, .iptc_latin1 = true});
    const auto [ok, message] = ortelo::et_write_iptc(old.string(), {.country = "東京"});
    EXPECT_TRUE(ok) << message;
    const auto record = ortelo::et_read_iptc_batch({old.string()}).at(old.string());
    EXPECT_EQ(record.city, "café");
    EXPECT_EQ(record.country, "東京");
}

TEST_F(MetadataTest, HostileValuesAreWrittenAsTheirText)
{
    const auto p = photo("p.jpg");
    // These values would mean something else as lines of an ExifTool argument file: a line feed
    // ends an argument, leading blanks are dropped, # starts a comment and a leading dash makes an
    // option. The missing title below shows that the sublocation was stored as text and not run as
    // an assignment.
    const LocationFields hostile{"x\n-if\n1", " lead", "#hash", "-XMP-dc:Title=injected", "@"};
    EXPECT_TRUE(ortelo::et_write_iptc(p.string(), hostile).first);
    EXPECT_EQ(ortelo::et_read_iptc_batch({p.string()}).at(p.string()), hostile);
    EXPECT_FALSE(testing_kit::read_tag(p, "XMP-dc:Title").has_value());
}

TEST_F(MetadataTest, NothingToWriteStartsNoExiftool)
{
    // The fake would report success if it were started, so the "nothing to write" results and the
    // single recorded call together show that empty fields are turned away before any launch. The
    // batch counts both its paths as failed.
    const auto fake = use_fake_exiftool({.out = "    1 image files updated\n"});
    EXPECT_EQ(ortelo::et_write_iptc("/p/a.jpg", {}), std::make_pair(false, std::string{"nothing to write"}));
    EXPECT_EQ(ortelo::et_write_iptc_batch({"/p/a.jpg", "/p/b.jpg"}, {}),
              std::make_tuple(0, 2, std::string{"nothing to write"}));
    EXPECT_EQ(ortelo::write_iptc_location("/p/a.jpg", {}), std::make_pair(false, std::string{"nothing to write"}));
    EXPECT_EQ(fake.calls().size(), 1U); // only the "-ver" check
}

TEST_F(MetadataTest, WritesAreJudgedByExiftoolsSummary)
{
    // One scripted ExifTool answer with the result and the exact message et_write_iptc must make
    // of it.
    struct Case {
        testing_kit::FakeBehaviour behaviour;
        bool ok;
        std::string message;
    };
    // Success takes exit code 0 and a summary of updated or unchanged images. "Unchanged" counts
    // as success when stderr is empty, but not next to a warning, and an "updated" line does not
    // outweigh exit code 1. The message is stdout without its outer blanks, so the indent of the
    // second line stays, followed by stderr on a new line; no output at all gives "unexpected: ".
    const std::vector<Case> cases{
        {{.out = "    1 image files updated\n"}, true, "1 image files updated"},
        {{.out = "    0 image files updated\n    1 image files unchanged\n"}, true,
         "0 image files updated\n    1 image files unchanged"},
        {{.exit_code = 1, .out = "    0 image files updated\n    1 files weren't updated due to errors\n",
          .err = "Error: Not a valid JPG - /p/a.jpg\n"},
         false, "0 image files updated\n    1 files weren't updated due to errors\nError: Not a valid JPG - /p/a.jpg"},
        {{.out = "    0 image files updated\n    1 image files unchanged\n",
          .err = "Warning: [minor] Fixed incorrect URI for xmlns:photoshop - /p/a.jpg\n"},
         false, "0 image files updated\n    1 image files unchanged\nWarning: [minor] Fixed incorrect URI for xmlns:photoshop - /p/a.jpg"},
        {{.out = "Nothing to do.\n"}, false, "Nothing to do."},
        {{.out = ""}, false, "unexpected: "},
        {{.exit_code = 1, .out = "    1 image files updated\n"}, false, "1 image files updated"},
    };
    // One fake serves all cases and only its behaviour is replaced. The /p/ paths need no real
    // photo, since the fake's answer decides the result.
    const auto fake = use_fake_exiftool({});
    for (const auto& c : cases) {
        fake.set_behaviour(c.behaviour);
        EXPECT_EQ(ortelo::et_write_iptc("/p/a.jpg", {.poi = "P"}), std::make_pair(c.ok, c.message)) << c.message;
    }
    // A batch can succeed in part: the counts come from the summary, 3 updated and 2 with errors
    // for five paths, even though the exit code is 1.
    fake.set_behaviour({.exit_code = 1, .out = "    3 image files updated\n    2 files weren't updated due to errors\n"});
    EXPECT_EQ(ortelo::et_write_iptc_batch({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"}, {.city = "C"}),
              std::make_tuple(3, 2, std::string{"3 image files updated\n    2 files weren't updated due to errors"}));
}

TEST_F(MetadataTest, SinglePhotoModeOnHeicWritesTheXmpCopiesItsReadersTake)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    const auto p = photo("p.heic", {.format = PhotoFormat::Heic});
    const LocationFields place{.country = "日本", .state = "東京都", .city = "渋谷区", .sublocation = "神南", .poi = "P"};
    // On a JPEG this call leaves XMP-photoshop:City unset. On HEIC all five fields must still come
    // back through the batch reader, so the same call has to write what that reader takes there.
    const auto [ok, message] = ortelo::write_iptc_location(p.string(), place);
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(ortelo::et_read_iptc_batch({p.string()}).at(p.string()), place);
}

TEST_F(MetadataTest, AiFieldsAndSkipMarkOnHeic)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    const auto p = photo("ai.heic", {.format = PhotoFormat::Heic});
    EXPECT_TRUE(ortelo::et_write_ai_fields(p.string(), "desc", std::vector<std::string>{"k"}).first);
    EXPECT_EQ(testing_kit::read_list(p, "XMP-dc:Subject"), (std::vector<std::string>{"k"}));
    EXPECT_EQ(ortelo::_is_ai_processed(p.string()), ortelo::AiStatus::has_data);
    // The keyword written above already gives has_data. After the mark the status must be skipped,
    // without the test removing that keyword first.
    EXPECT_TRUE(ortelo::_mark_ai_skipped(p.string()).first);
    EXPECT_EQ(ortelo::_is_ai_processed(p.string()), ortelo::AiStatus::skipped);
}

TEST_F(MetadataTest, TimeoutsGrowWithTheNumberOfPhotos)
{
    // The values fit 2 s per photo but at least 30 s for reads, and 3 s per photo but at least 60
    // s for writes: 10 photos would give 20 s and 30 s, so the minimum applies, while 40 give 80 s
    // and 120 s.
    EXPECT_EQ(ortelo::read_batch_timeout(10), 30s);
    EXPECT_EQ(ortelo::read_batch_timeout(40), 80s);
    EXPECT_EQ(ortelo::write_batch_timeout(10), 60s);
    EXPECT_EQ(ortelo::write_batch_timeout(40), 120s);
}

TEST_F(MetadataTest, SinglePhotoModeWritesIptcAndPoiOnTheCommandLineAndTouchesTheFileTime)
{
    const auto p = photo("p.jpg", {.tags = {{"IPTC:Keywords", "kept"}}, .iptc_latin1 = true});
    // Moves the time far back so that the changed file time expected below cannot be hidden by a
    // write in the same clock tick as the photo's creation.
    ortelo_test::age_file(p);
    const auto before = std::filesystem::last_write_time(p);
    const auto [ok, message] = ortelo::write_iptc_location(p.string(), {.country = "Österreich", .city = "Wien", .poi = "Prater\nRiesenrad"});
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(message, "1 image files updated");
    EXPECT_NE(std::filesystem::last_write_time(p), before);
    EXPECT_EQ(testing_kit::read_tag(p, "IPTC:Country-PrimaryLocationName"), "Österreich");
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-iptcExt:LocationShownLocationName"), "Prater\nRiesenrad");
    EXPECT_FALSE(testing_kit::read_tag(p, "XMP-photoshop:City").has_value());
    EXPECT_EQ(testing_kit::read_list(p, "IPTC:Keywords"), (std::vector<std::string>{"kept"}));

    // A missing photo is reported with its full path in the message.
    const auto [missing_ok, missing_message] =
        ortelo::write_iptc_location((photos_.path() / "gone.jpg").string(), {.city = "X"});
    EXPECT_FALSE(missing_ok);
    EXPECT_EQ(missing_message, "Error: File not found - " + (photos_.path() / "gone.jpg").string());
}

} // namespace

namespace {

using ortelo_test::MetadataTest;

// Makes a photo whose IPTC digest agrees with its IPTC.
std::filesystem::path with_current_digest(const std::filesystem::path& photo)
{
    // Setting IPTCDigest to "new" makes ExifTool compute it from the IPTC now in the file, so this
    // must run after the tags are written. A later IPTC change makes it stale unless the digest is
    // renewed too. EXPECT is used because a fatal gtest ASSERT cannot stand in a function that
    // returns a value.
    const auto run = testing_kit::run_exiftool({"-q", "-overwrite_original", "-Photoshop:IPTCDigest=new", photo.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return photo;
}

const std::string LONG_STATE = "Province/State (Core) (ref2019.1)"; // 33 characters
// The IPTC limit is 32 bytes, not characters. "Ünïcödé Stadt " takes 18 bytes and each following
// character 3, so four of them reach 30 and a fifth would need 33. The cut therefore falls at 30
// bytes, after 渋, and splits no character.
const std::string LONG_CITY = "Ünïcödé Stadt 東京都渋谷区神南";        // 42 bytes

TEST_F(MetadataTest, LongPlaceNamesAreCutForIptcOnlyAndBothSidesWritesKeepTheDigest)
{
    // Starts with equal IPTC and XMP cities and a current digest, so a stale digest afterwards can
    // only come from the write under test.
    const testing_kit::PhotoSpec paris{.tags = {{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Paris"}}};
    const auto batch_a = with_current_digest(photo("a.jpg", paris));
    const auto batch_b = with_current_digest(photo("b.jpg", paris));
    const auto single = with_current_digest(photo("single.jpg", paris));
    const auto geocode = with_current_digest(photo("geocode.jpg", paris));
    const LocationFields place{.state = LONG_STATE, .city = LONG_CITY};

    EXPECT_EQ(std::get<0>(ortelo::et_write_iptc_batch({batch_a.string(), batch_b.string()}, place)), 2);
    EXPECT_TRUE(ortelo::et_write_iptc(single.string(), place).first);
    EXPECT_TRUE(ortelo::write_iptc_location(geocode.string(), place).first);
    for (const auto& p : {batch_a, batch_b, single, geocode}) {
        EXPECT_EQ(testing_kit::read_tag(p, "IPTC:Province-State"), LONG_STATE.substr(0, 32)) << p;
        EXPECT_EQ(testing_kit::read_tag(p, "IPTC:City"), "Ünïcödé Stadt 東京都渋") << p;
    }
    // geocode is left out because its write does not carry the long names into XMP. For the other
    // three the XMP copies keep the full text and the digest must match the shortened IPTC.
    for (const auto& p : {batch_a, batch_b, single}) {
        EXPECT_EQ(testing_kit::read_tag(p, "XMP-photoshop:State"), LONG_STATE) << p;
        EXPECT_EQ(testing_kit::read_tag(p, "XMP-photoshop:City"), LONG_CITY) << p;
        EXPECT_EQ(testing_kit::iptc_digest_current(p), true) << p;
        EXPECT_FALSE(testing_kit::read_tag(p, "ExifTool:Warning").has_value()) << p;
    }
    // The single-photo location write is IPTC alone: the digest truthfully goes stale.
    EXPECT_EQ(testing_kit::iptc_digest_current(geocode), false);
    EXPECT_NE(run_log().find("IPTC:City=Ünïcödé Stadt 東京都渋 (cut to 32 bytes for IPTC)"), std::string::npos);
}

TEST_F(MetadataTest, AiWriteCutsIptcAndKeepsTheDescriptionsOtherLanguages)
{
    const auto p = with_current_digest(
        photo("ai.jpg", {.tags = {{"IPTC:Caption-Abstract", "old"}, {"XMP-dc:Description", "old"},
                                  {"XMP-dc:Description-de", "Hafen"}, {"XMP-dc:Description-fr", "Port"}}}));
    // Both texts exceed their IPTC limits: 2500 bytes are cut to 2000 for the caption and 70 to 64
    // for the keyword, while XMP keeps them whole. Only the default description is replaced; the
    // German and French ones must survive.
    const std::string description(2500, 'd');
    const std::string keyword(70, 'k');
    const auto [ok, message] = ortelo::et_write_ai_fields(p.string(), description, std::vector<std::string>{keyword});
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(testing_kit::read_tag(p, "IPTC:Caption-Abstract"), description.substr(0, 2000));
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-dc:Description"), description);
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-dc:Description-de"), "Hafen");
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-dc:Description-fr"), "Port");
    EXPECT_EQ(testing_kit::read_list(p, "IPTC:Keywords"), (std::vector<std::string>{keyword.substr(0, 64)}));
    EXPECT_EQ(testing_kit::read_list(p, "XMP-dc:Subject"), (std::vector<std::string>{keyword}));
    EXPECT_EQ(testing_kit::iptc_digest_current(p), true);
}

TEST_F(MetadataTest, WritesThatDoNotReadFirstLeaveAStaleAllZeroDigestStale)
{
    // An editor changed the IPTC after the XMP and left the all-zero digest: MWG readers take the IPTC.
    const testing_kit::PhotoSpec newer_iptc{.tags = {{"IPTC:City", "Paris"},
                                                     {"XMP-photoshop:City", "Lyon"},
                                                     {"IPTC:Caption-Abstract", "New caption"},
                                                     {"XMP-dc:Description", "Old caption"},
                                                     {"Photoshop:IPTCDigest", std::string(32, '0')}}};
    const auto batch = photo("batch.jpg", newer_iptc);
    const auto single = photo("single.jpg", newer_iptc);
    const auto ai = photo("ai.jpg", newer_iptc);
    EXPECT_EQ(std::get<0>(ortelo::et_write_iptc_batch({batch.string()}, {.country = "France"})), 1);
    EXPECT_TRUE(ortelo::et_write_iptc(single.string(), {.country = "France"}).first);
    // The empty description must leave the existing captions alone, so only the keyword is new
    // here.
    EXPECT_TRUE(ortelo::et_write_ai_fields(ai.string(), "", std::vector<std::string>{"tower"}).first);
    for (const auto& p : {batch, single, ai}) {
        // "-use MWG" loads the MWG tags, which pick IPTC or XMP by the digest. Were a write to
        // renew the digest, IPTC and XMP would seem to agree and readers would switch to the older
        // "Lyon" and "Old caption".
        EXPECT_EQ(testing_kit::read_tags(p, {"MWG:City", "MWG:Description"}, {.extra_args = {"-use", "MWG"}}),
                  (std::map<std::string, std::string>{{"MWG:City", "Paris"}, {"MWG:Description", "New caption"}}))
            << p;
        EXPECT_EQ(testing_kit::iptc_digest_current(p), false) << p;
    }
}

TEST_F(MetadataTest, ASinglePhotoWriteExifToolRefusesGivesItsReason)
{
    // PNG content under a .jpg name makes ExifTool refuse the write. The message must begin with
    // that reason, not with a count of updated files.
    const auto png = photo("png.jpg", {.format = testing_kit::PhotoFormat::Png});
    const auto [ok, message] = ortelo::write_iptc_location(png.string(), {.city = "Turku"});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(message.starts_with("Error: Not a valid JPG")) << message;
}

TEST_F(MetadataTest, AnAgencyPhotosBlankSecondIptcRecordHidesNothing)
{
    const auto p = photos_.path() / "agency.jpg";
    std::filesystem::copy_file(testing_kit::real_file("agency-photo-blank-second-iptc.jpg"), p);
    const auto records = ortelo::et_read_iptc_batch({p.string()});
    // The second IPTC record is blank, and its empty values must not replace those of the first.
    EXPECT_EQ(records.at(p.string()), (LocationFields{.country = "United States", .state = "CA", .city = "Pasadena"}));
    EXPECT_EQ(ortelo::_is_ai_processed(p.string()), ortelo::AiStatus::has_data); // its caption
}

TEST_F(MetadataTest, EveryWriteOnEveryRealFileChangesOnlyItsFieldsAndLeavesASecondRecordOut)
{
    // Each of Ortelo's IPTC writes, with the IPTC tags it writes and whether it writes IPTC alone.
    using Write = std::function<bool(const std::string&)>;
    const LocationFields place{.country = "France", .state = "Rhône", .city = "Lyon"};
    const std::vector<std::string> place_tags{"IPTC:Country-PrimaryLocationName", "IPTC:Province-State", "IPTC:City"};
    // The last member tells whether a stale-digest warning is to be expected, and the tag list
    // names the IPTC tags that may change. place has no sublocation or poi, so three tags cover
    // it.
    const std::vector<std::tuple<const char*, Write, std::vector<std::string>, bool>> writes{
        {"one-photo", [&](const std::string& p) { return ortelo::et_write_iptc(p, place).first; }, place_tags, false},
        {"batch", [&](const std::string& p) { return std::get<0>(ortelo::et_write_iptc_batch({p}, place)) == 1; },
         place_tags, false},
        {"single-photo-place", [&](const std::string& p) { return ortelo::write_iptc_location(p, place).first; },
         place_tags, true},
        {"ai-fields",
         [](const std::string& p) {
             return ortelo::et_write_ai_fields(p, "Un match", std::vector<std::string>{"football"}, "good").first;
         },
         {"IPTC:Caption-Abstract", "IPTC:Keywords"}, false},
    };
    for (const auto& name : testing_kit::real_file_names()) {
        for (const auto& [what, write, written, iptc_alone] : writes) {
            SCOPED_TRACE(name + " " + what);
            // Every write gets its own copy, so no result depends on an earlier write. The state,
            // digest and bytes are all taken before the write, as they are the baseline for the
            // checks after it.
            const auto p = testing_kit::copy_real_file(name, photos_.path(), std::string{what} + "-" + name);
            const auto before = testing_kit::iptc_state(p);
            const auto digest_before = testing_kit::iptc_digest_current(p);
            const std::string bytes = testing_kit::read_file(p);
            const bool wrote = write(p.string());
            // Only these two files may fail; a refusal on any other one is an error.
            EXPECT_TRUE(wrote || name == "bigtiff.tif" || name == "riff-video-named-jpg.jpg");
            if (!wrote) {
                // A file ExifTool cannot write (a BigTIFF, a video under a photo's name) stays as it was.
                EXPECT_EQ(testing_kit::read_file(p), bytes);
                continue;
            }
            const auto after = testing_kit::iptc_state(p);
            // Compares the IPTC before and after apart from the tags this write owns, so an
            // unrelated tag that is lost or altered shows up here by name.
            EXPECT_EQ(testing_kit::unwritten_iptc_changes(before, after, written), std::vector<std::string>{});
            EXPECT_FALSE(testing_kit::has_empty_keyword(after));
            std::vector<std::string> warnings;
            if (iptc_alone && digest_before == true) {
                // IPTC alone leaves a current digest as it is: MWG readers learn that the XMP lags.
                warnings.push_back("IPTCDigest is not current. XMP may be out of sync");
            }
            // Only warnings that the write itself brought in are compared, so those a real file
            // already had do not count.
            EXPECT_EQ(testing_kit::new_warnings(before, after), warnings);
            // HEIC files are not expected to hold the IPTC tags, so their presence is checked on
            // the other formats only.
            if (!name.ends_with(".heic")) {
                for (const auto& tag : written) {
                    EXPECT_TRUE(after.datasets.contains(tag)) << tag;
                }
            }
        }
    }
}

} // namespace
