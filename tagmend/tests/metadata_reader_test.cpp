// The cache metadata reader against the real ExifTool and real fixtures: every field of the
// record, orientation and size, keyword merging, GPS, the private label, face names, HEIC, paths
// keyed by the one normaliser, and failed runs.
#include "suite/exiftool/exact_json.hpp"
#include "suite/cache/file_stamp.hpp"
#include "tagmend/engine/metadata_reader.hpp"
#include "tagmend/engine/reader_processes.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;

// Returns the real ExifTool's path.
std::string exiftool()
{
    return testing_kit::exiftool_program().string();
}

// Reads one photo and returns its record; fails the test when no pair comes back.
suite::ImageMeta read_one(const fs::path& photo)
{
    const auto items = tagmend::_read_metadata_exiftool({photo.string()}, exiftool());
    EXPECT_EQ(items.size(), 1U);
    return items.empty() ? suite::ImageMeta{} : items.front().second;
}

class MetadataReader : public ::testing::Test {
protected:
    testing_kit::TempFolder folder;
};

TEST_F(MetadataReader, ReadsEveryFieldOfATaggedJpeg)
{
    PhotoSpec spec;
    spec.width = 60;
    spec.height = 40;
    spec.gps = testing_kit::GpsPosition{-33.8568, -151.2153};
    spec.tags = {{"IPTC:Country-PrimaryLocationName", "日本"},
                 {"IPTC:Province-State", "Tōkyō"},
                 {"IPTC:City", "1984"},
                 {"IPTC:Sub-location", "  Shibuya  "},
                 {"XMP-iptcExt:LocationShownLocationName", "Hachikō"},
                 {"IPTC:Caption-Abstract", "line one\nline two"},
                 {"IPTC:Keywords", "Paris"},
                 {"XMP-dc:Subject", "Paris"},
                 {"XMP-dc:Subject", "Louvre"},
                 {"XMP-dc:Subject", "with_underscore"},
                 {"XMP-dc:Subject", "2024"},
                 {"XMP-xmp:Rating", "4"},
                 {"EXIF:DateTimeOriginal", "2024:07:15 14:30:22"},
                 {"XMP-xmp:Label", "PriVate"},
                 {"XMP-mwg-rs:RegionInfo",
                  "{AppliedToDimensions={W=60,H=40,Unit=pixel},RegionList=[{Area={X=0.2,Y=0.2,W=0.1,H=0.1,"
                  "Unit=normalized},Name=Ann,Type=Face},{Area={X=0.6,Y=0.6,W=0.1,H=0.1,Unit=normalized},"
                  "Name=Bob,Type=Face}]}"}};
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "tagged.jpg", spec));
    EXPECT_EQ(meta.w, 60);
    EXPECT_EQ(meta.h, 40);
    EXPECT_DOUBLE_EQ(meta.aspect, 1.5);
    EXPECT_EQ(meta.country, "日本");
    EXPECT_EQ(meta.state, "Tōkyō");
    EXPECT_EQ(meta.city, "1984");
    EXPECT_EQ(meta.sublocation, "  Shibuya  ");
    EXPECT_EQ(meta.poi, "Hachikō");
    EXPECT_EQ(meta.description, "line one\nline two");
    EXPECT_EQ(meta.keywords, (std::vector<std::string>{"Paris", "Louvre", "with_underscore", "2024"}));
    EXPECT_EQ(meta.rating, 4);
    EXPECT_EQ(meta.date, "2024:07:15 14:30:22");
    EXPECT_NEAR(meta.gps_lat, -33.8568, 1e-9);
    EXPECT_NEAR(meta.gps_lon, -151.2153, 1e-9);
    EXPECT_EQ(meta.personal, 1);
    EXPECT_EQ(meta.persons, (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(MetadataReader, AnUntaggedPhotoGetsTheDefaultsAndAPrivateKeywordAloneIsNotPrivate)
{
    PhotoSpec spec;
    spec.tags = {{"IPTC:Keywords", "private"}};
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "plain.jpg", spec));
    suite::ImageMeta expected;
    expected.w = 64;
    expected.h = 48;
    expected.aspect = 64.0 / 48.0;
    expected.keywords = {"private"};
    EXPECT_EQ(meta, expected);
}

TEST_F(MetadataReader, LegacyLatin1IptcIsReadAsItsText)
{
    PhotoSpec spec;
    spec.iptc_latin1 = true;
    spec.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Keywords", "café"}};
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "latin1.jpg", spec));
    EXPECT_EQ(meta.city, "Zürich");
    EXPECT_EQ(meta.keywords, std::vector<std::string>{"café"});
}

TEST_F(MetadataReader, UnmarkedUtf8IptcIsReadAsUtf8AndAPhotoWithLatin1StaysLatin1)
{
    PhotoSpec agency;
    agency.iptc_unmarked_utf8 = true;
    agency.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Caption-Abstract", "© Agentur"}, {"IPTC:Keywords", "Bahnhofstraße"},
                   {"IPTC:Keywords", "Ça va"}};
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "agency.jpg", agency));
    EXPECT_EQ(meta.city, "Zürich");
    EXPECT_EQ(meta.description, "© Agentur");
    EXPECT_EQ(meta.keywords, (std::vector<std::string>{"Bahnhofstraße", "Ça va"}));
    // Latin-1 bytes that happen to spell UTF-8 in one value: the other value is not UTF-8, so all stay Latin-1.
    PhotoSpec legacy;
    legacy.iptc_latin1 = true;
    legacy.tags = {{"IPTC:City", "ZÃ¼rich"}, {"IPTC:Keywords", "café"}};
    const auto old = read_one(testing_kit::make_photo(folder.path(), "legacy.jpg", legacy));
    EXPECT_EQ(old.city, "ZÃ¼rich");
    EXPECT_EQ(old.keywords, std::vector<std::string>{"café"});
}

TEST_F(MetadataReader, DisplayedSizeSwapsForTheQuarterTurns)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        PhotoSpec spec;
        spec.width = 60;
        spec.height = 40;
        spec.orientation = orientation;
        const auto meta =
            read_one(testing_kit::make_photo(folder.path(), "o" + std::to_string(orientation) + ".jpg", spec));
        // The fixture stores the pixels turned, so the displayed size is always 60 x 40.
        EXPECT_EQ(std::pair(meta.w, meta.h), std::pair(60, 40));
        EXPECT_DOUBLE_EQ(meta.aspect, 1.5);
    }
}

TEST_F(MetadataReader, WhatOnlyXmpHoldsAndTheWholeXmpValueOverItsCutAreRead)
{
    // Another program's photo: Country and Description in XMP only, the City whole in XMP and cut
    // to 32 bytes in IPTC, a keyword with "_" in both copies.
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "credited.jpg", testing_kit::credited_photo()));
    EXPECT_EQ(meta.country, "Wales");
    EXPECT_EQ(meta.city, "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch");
    EXPECT_EQ(meta.description, "Only XMP holds this.");
    EXPECT_EQ(meta.keywords, std::vector<std::string>{"golden_hour"});
}

TEST_F(MetadataReader, HeicLocationComesFromItsXmpCopy)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    PhotoSpec spec;
    spec.format = PhotoFormat::Heic;
    spec.tags = {{"XMP-photoshop:Country", "France"}, {"XMP-photoshop:City", "Paris"},
                 {"XMP-photoshop:State", "IDF"}, {"XMP-iptcCore:Location", "Louvre"},
                 {"XMP-dc:Description", "glass"}, {"XMP-dc:Subject", "museum"}};
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "p.heic", spec));
    EXPECT_EQ(meta.country, "France");
    EXPECT_EQ(meta.city, "Paris");
    EXPECT_EQ(meta.state, "IDF");
    EXPECT_EQ(meta.sublocation, "Louvre");
    EXPECT_EQ(meta.description, "glass");
    EXPECT_EQ(meta.keywords, std::vector<std::string>{"museum"});
    EXPECT_EQ(std::pair(meta.w, meta.h), std::pair(64, 48));
}

TEST_F(MetadataReader, RealPhonePhotosAreReadByContentWithTheirDecodersSize)
{
    struct Case {
        std::string file;
        std::string name;  // the name the file is given here
        std::pair<int, int> size;
        bool gps;
    };
    const std::vector<Case> cases{
        // EXIF Orientation 6 without a stored rotation: the decoder shows it 4000 x 1848.
        {"phone-heic-broken-preview.heic", "broken.heic", {4000, 1848}, false},
        {"phone-heic-with-gps.heic", "gps.heic", {4032, 3024}, true},
        {"phone-heic-with-gps.heic", "gps.jpg", {4032, 3024}, true},
        {"phone-heic-with-gps.heic", "gps.tif", {4032, 3024}, true},
        {"bigtiff.tif", "big.heic", {64, 64}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = testing_kit::copy_real_file(c.file, folder.path(), c.name);
        const auto meta = read_one(file);
        EXPECT_EQ(std::pair(meta.w, meta.h), c.size);
        if (c.gps) {
            EXPECT_NEAR(meta.gps_lat, 23.1779, 1e-4);
            EXPECT_NEAR(meta.gps_lon, 113.3943, 1e-4);
            EXPECT_FALSE(meta.date.empty());
        }
    }
}

TEST_F(MetadataReader, PairsAreKeyedByThePathKeyAndOnlyForReportedFiles)
{
    const auto a = testing_kit::make_photo(folder.path(), "a.jpg");
    const auto b = testing_kit::make_photo(folder.path(), "b.png", PhotoSpec{.format = PhotoFormat::Png});
    const auto items = tagmend::_read_metadata_exiftool(
        {folder.path().string() + "//./a.jpg", (folder.path() / "missing.jpg").string(), b.string(),
         folder.path().string() + "/bad\nname.jpg"},
        exiftool());
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].first, a.string());
    EXPECT_EQ(items[1].first, b.string());
}

TEST_F(MetadataReader, NothingToReadOrNoExiftoolGivesNothing)
{
    EXPECT_TRUE(tagmend::_read_metadata_exiftool({}, "/nonexistent/exiftool").empty());
    const auto a = testing_kit::make_photo(folder.path(), "a.jpg");
    EXPECT_TRUE(tagmend::_read_metadata_exiftool({a.string()}, "/nonexistent/exiftool").empty());
}

TEST_F(MetadataReader, APersistentProcessReadsWhatARunOfItsOwnReads)
{
    std::vector<std::string> paths;
    for (const char* name : {"agency-photo-blank-second-iptc.jpg", "cmyk-with-print-profile.jpg",
                             "jpeg-with-trailing-jfif.jpg", "phone-heic-with-gps.heic", "thermal-camera-own-gps.jpg",
                             "riff-video-named-jpg.jpg"}) {
        paths.push_back(testing_kit::copy_real_file(name, folder.path(), name).string());
    }
    paths.push_back(testing_kit::make_photo(folder.path(), "tagged.png", PhotoSpec{.format = PhotoFormat::Png,
                                                                                    .tags = {{"XMP-dc:Subject", "a"}}})
                        .string());
    paths.push_back((folder.path() / "missing.jpg").string());
    const auto own_run = tagmend::_read_metadata_exiftool(paths, exiftool());
    ASSERT_GE(own_run.size(), 6U);
    suite::ExiftoolBatch process{exiftool()};
    // Twice: a second request to the same process answers as the first.
    EXPECT_EQ(tagmend::read_metadata_through(paths, process), own_run);
    EXPECT_EQ(tagmend::read_metadata_through(paths, process), own_run);
    EXPECT_TRUE(tagmend::read_metadata_through({}, process).empty());
}

TEST_F(MetadataReader, BuildReadersWithoutAProgramToStartReadNothing)
{
    const auto a = testing_kit::make_photo(folder.path(), "a.jpg");
    tagmend::ReaderProcesses readers{"/nonexistent/exiftool"};
    EXPECT_TRUE(readers.read({{a.string(), suite::file_stamp(a).value()}}).empty());
    tagmend::ReaderProcesses real{exiftool()};
    const auto items = real.read({{a.string(), suite::file_stamp(a).value()}});
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items.front().first, a.string());
}

TEST(BatchReadTimeout, IsTheLargerOfThirtySecondsAndTwoAPhoto)
{
    using std::chrono::seconds;
    EXPECT_EQ(tagmend::batch_read_timeout(10), seconds{30});
    EXPECT_EQ(tagmend::batch_read_timeout(20), seconds{40});
    EXPECT_EQ(tagmend::batch_read_timeout(50), seconds{100});
}

TEST(MetaFromExiftoolObject, RulesForValuesRealPhotosRarelyHold)
{
    const auto object = [](const std::string& text) { return suite::parse_exiftool_json(text).at(0); };
    // A lone number-like keyword and face name, a long date, a numeric orientation, height 0.
    auto meta = tagmend::meta_from_exiftool_object(
        object(R"([{"SourceFile":"/p.jpg","IFD0:ImageWidth":6000,"IFD0:ImageHeight":0,"IFD0:Orientation":6,)"
               R"("IPTC:Keywords":2024,"XMP-mwg-rs:RegionName":7,)"
               R"("ExifIFD:DateTimeOriginal":"2024:07:15 14:30:22.123+02:00"}])"),
        false);
    EXPECT_EQ(meta.w, 0);
    EXPECT_EQ(meta.h, 6000);
    EXPECT_DOUBLE_EQ(meta.aspect, 0.0);
    EXPECT_EQ(meta.keywords, std::vector<std::string>{"2024"});
    EXPECT_EQ(meta.persons, std::vector<std::string>{"7"});
    EXPECT_EQ(meta.date, "2024:07:15 14:30:22");

    meta = tagmend::meta_from_exiftool_object(
        object(R"([{"File:ImageWidth":6000,"File:ImageHeight":4000,"IFD0:Orientation":"Rotate 270 CW",)"
               R"("Composite:GPSLatitude":91.5,"Composite:GPSLongitude":10,"XMP-xmp:Label":"private "}])"),
        false);
    EXPECT_EQ(std::pair(meta.w, meta.h), std::pair(4000, 6000));
    EXPECT_DOUBLE_EQ(meta.aspect, 4000.0 / 6000.0);
    EXPECT_EQ(std::pair(meta.gps_lat, meta.gps_lon), std::pair(0.0, 0.0));
    EXPECT_EQ(meta.personal, 0);
}

} // namespace
