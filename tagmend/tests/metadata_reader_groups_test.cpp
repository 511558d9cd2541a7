// The cache metadata reader takes each field from the right copy, with the real ExifTool: the
// GPS sign in every hemisphere, an agency photo's blank second IPTC record, a thermal camera's
// own unsigned GPS record and a PNG's stray EXIF size.
#include "tagmend/engine/metadata_reader.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;

// Reads one photo with the real ExifTool and returns its record; fails the test when no pair comes back.
suite::ImageMeta read_one(const fs::path& photo)
{
    const auto items = tagmend::_read_metadata_exiftool({photo.string()}, testing_kit::exiftool_program().string());
    EXPECT_EQ(items.size(), 1U);
    return items.empty() ? suite::ImageMeta{} : items.front().second;
}

TEST(MetadataReaderGroups, EveryHemisphereKeepsItsSign)
{
    const testing_kit::TempFolder folder;
    const std::vector<testing_kit::GpsPosition> positions{
        {48.8584, 2.2945}, {40.6892, -74.0445}, {-33.8568, 151.2153}, {-22.9519, -43.2105}};
    for (const auto& position : positions) {
        SCOPED_TRACE(testing::Message() << position.latitude << ", " << position.longitude);
        PhotoSpec spec;
        spec.gps = position;
        const std::string name = std::to_string(position.latitude) + "_" + std::to_string(position.longitude) + ".jpg";
        for (const auto format : {PhotoFormat::Jpeg, PhotoFormat::Png}) {
            spec.format = format;
            const auto meta =
                read_one(testing_kit::make_photo(folder.path(), format == PhotoFormat::Png ? name + ".png" : name, spec));
            EXPECT_NEAR(meta.gps_lat, position.latitude, 1e-6);
            EXPECT_NEAR(meta.gps_lon, position.longitude, 1e-6);
        }
    }
}

TEST(MetadataReaderGroups, ABlankSecondIptcRecordHidesNothing)
{
    const auto meta = read_one(testing_kit::real_file("agency-photo-blank-second-iptc.jpg"));
    EXPECT_EQ(meta.country, "United States");
    EXPECT_EQ(meta.state, "CA");
    EXPECT_EQ(meta.city, "Pasadena");
    EXPECT_TRUE(meta.description.starts_with("19 Jan 2002:   Cobi Jones #13 of the USA controls the ball"))
        << meta.description;
    EXPECT_TRUE(meta.description.ends_with("Mandatory Credit:  Stephen Dunn/Getty Images")) << meta.description;
    EXPECT_EQ(meta.keywords, std::vector<std::string>{});
}

TEST(MetadataReaderGroups, AThermalCamerasOwnGpsRecordKeepsItsWesternSign)
{
    const auto meta = read_one(testing_kit::real_file("thermal-camera-own-gps.jpg"));
    EXPECT_NEAR(meta.gps_lat, 34.0754, 1e-4);
    EXPECT_NEAR(meta.gps_lon, -118.2543, 1e-4);
}

TEST(MetadataReaderGroups, APngKeepsItsOwnSizeOverAStrayExifOne)
{
    const testing_kit::TempFolder folder;
    PhotoSpec spec;
    spec.format = PhotoFormat::Png;
    spec.width = 64;
    spec.height = 48;
    spec.tags = {{"IFD0:ImageWidth", "4000"}, {"IFD0:ImageHeight", "3000"}};
    const auto photo = testing_kit::make_photo(folder.path(), "stray.png", spec);
    const auto run = testing_kit::run_exiftool({"-s3", "-IFD0:ImageWidth", photo.string()});
    ASSERT_EQ(run.out, "4000\n"); // the stray width is there to be ignored
    const auto meta = read_one(photo);
    EXPECT_EQ(std::pair(meta.w, meta.h), std::pair(64, 48));
}

TEST(MetadataReaderGroups, EmptyKeywordsAreDropped)
{
    const testing_kit::TempFolder folder;
    PhotoSpec spec;
    spec.tags = {{"IPTC:Keywords", ""}, {"IPTC:Keywords", "harbour"}, {"XMP-dc:Subject", ""}, {"XMP-dc:Subject", "boats"}};
    const auto meta = read_one(testing_kit::make_photo(folder.path(), "blanks.jpg", spec));
    EXPECT_EQ(meta.keywords, (std::vector<std::string>{"harbour", "boats"}));
}

} // namespace
