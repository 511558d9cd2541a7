/*
 * Checks that extract_gps() returns the position in a photo's EXIF data, or none, and that only
 * undecodable or missing photos end up in the registry of corrupt files. The photos come from
 * three sources: generated fixtures, fixtures whose GPS entries are rewritten with exiv2, and
 * JPEGs put together segment by segment to place the EXIF data in unusual surroundings. Real files
 * under misleading names then show that the content decides, not the extension. After the calls,
 * corrupt_rows() tells "no position" apart from "corrupt", which the return value alone cannot do.
 */
#include "ortelo/core/gps_reader.hpp"

#include "metadata_fixture.hpp"
#include "testing/real_files.hpp"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using ortelo::Position;
using ortelo_test::MetadataTest;
using testing_kit::PhotoFormat;

// GPS entries written with exiv2, values in exiv2's text form ("60/1 10/1 30/1"); an empty
// optional leaves the entry out.
struct GpsEntries {
    std::optional<std::string> latitude;
    std::optional<std::string> latitude_ref;
    std::optional<std::string> longitude;
    std::optional<std::string> longitude_ref;
};

// Replaces the photo's EXIF with exactly these GPS entries (plus a camera make, so the EXIF
// block exists even without GPS).
void write_gps(const std::filesystem::path& file, const GpsEntries& gps)
{
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    // Starts from an empty set instead of the one just read, so nothing is carried over when the
    // same photo is used for case after case.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Fixture";
    // Adds one entry, or none for an empty optional. The value's type is set by hand, so exiv2
    // parses the text as that type; add() stores a copy, so the local value may go.
    const auto put = [&exif](const char* key, Exiv2::TypeId type, const std::optional<std::string>& text) {
        if (text) {
            auto value = Exiv2::Value::create(type);
            value->read(*text);
            exif.add(Exiv2::ExifKey{key}, value.get());
        }
    };
    put("Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, gps.latitude);
    put("Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString, gps.latitude_ref);
    put("Exif.GPSInfo.GPSLongitude", Exiv2::unsignedRational, gps.longitude);
    put("Exif.GPSInfo.GPSLongitudeRef", Exiv2::asciiString, gps.longitude_ref);
    // This only changes the image in memory; writeMetadata() is what puts it into the file.
    image->setExifData(exif);
    image->writeMetadata();
}

// Returns the file name for a fixture of the format.
std::string name_for(PhotoFormat format)
{
    // Every name starts with the three letters "gps", and the format test relies on that when it
    // cuts out the extension.
    switch (format) {
    case PhotoFormat::Jpeg: return "gps.jpg";
    case PhotoFormat::Png: return "gps.png";
    case PhotoFormat::Tiff: return "gps.tif";
    case PhotoFormat::Heic: return "gps.heic";
    }
    return "gps";
}

class GpsFormats : public MetadataTest, public ::testing::WithParamInterface<PhotoFormat> {};

TEST_P(GpsFormats, ReadsThePositionThatExiftoolWrote)
{
    // Writing HEIC depends on the encoders installed with libheif, so that format is skipped where
    // there are none.
    if (GetParam() == PhotoFormat::Heic && !testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libheif cannot encode HEIC here";
    }
    // A southern latitude is used, so a reader that ignores the reference would return the wrong
    // sign.
    const auto file = photo(name_for(GetParam()), {.format = GetParam(), .gps = testing_kit::GpsPosition{-33.8568, 151.2153}});
    const auto position = ortelo::extract_gps(file.string());
    ASSERT_TRUE(position.has_value());
    EXPECT_NEAR(position->first, -33.8568, 1e-9);
    EXPECT_NEAR(position->second, 151.2153, 1e-9);
    // Dropping the first three letters of "gps.jpg" leaves ".jpg", which gives "plain.jpg": the
    // same format without a position.
    const auto plain = photo("plain" + name_for(GetParam()).substr(3), {.format = GetParam()});
    EXPECT_FALSE(ortelo::extract_gps(plain.string()).has_value());
    // A photo without a position is normal and must not be flagged.
    EXPECT_TRUE(corrupt_rows().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, GpsFormats,
                         ::testing::Values(PhotoFormat::Jpeg, PhotoFormat::Png, PhotoFormat::Tiff, PhotoFormat::Heic));

TEST_F(MetadataTest, GpsEntriesGiveTheirPositionOrNone)
{
    // In degrees, 60 + 10/60 + 30/3600 = 60.175, and the longitude below is 24 + 56/60 + 15/3600 =
    // 24.9375.
    const std::string lat = "60/1 10/1 30/1";
    const std::string lon = "24/1 56/1 15/1";
    struct Case {
        const char* name;
        GpsEntries gps;
        std::optional<Position> expected;
    };
    // An upper-case S or W negates the value, whichever of the two entries it belongs to; other
    // references and missing ones leave it positive. Fewer than three components, a zero
    // denominator or a value out of range give no position: "180/1 0/1 1/1" is one second too far.
    // Zero itself is a valid position.
    const std::vector<Case> cases{
        {"north west", {lat, "N", lon, "W"}, Position{60.175, -24.9375}},
        {"south", {lat, "S", lon, "W"}, Position{-60.175, -24.9375}},
        {"no references", {lat, std::nullopt, lon, std::nullopt}, Position{60.175, 24.9375}},
        {"lower-case s stays north", {lat, "s", lon, "E"}, Position{60.175, 24.9375}},
        {"W on the latitude negates it", {lat, "W", lon, "E"}, Position{-60.175, 24.9375}},
        {"zero is a position", {"0/1 0/1 0/1", "N", "0/1 0/1 0/1", "E"}, Position{0.0, 0.0}},
        {"four components use three", {"60/1 10/1 30/1 99/1", "N", lon, "E"}, Position{60.175, 24.9375}},
        {"two components", {"60/1 10/1", "N", lon, "E"}, std::nullopt},
        {"no longitude", {lat, "N", std::nullopt, std::nullopt}, std::nullopt},
        {"zero denominator", {"60/0 10/1 30/1", "N", lon, "E"}, std::nullopt},
        {"zero over zero", {"0/0 0/1 0/1", "N", lon, "E"}, std::nullopt},
        {"latitude beyond 90", {"91/1 0/1 0/1", "N", lon, "E"}, std::nullopt},
        {"longitude beyond 180", {lat, "N", "180/1 0/1 1/1", "E"}, std::nullopt},
        {"no GPS at all", {}, std::nullopt},
    };
    const auto file = photo("edge.jpg");
    for (const auto& c : cases) {
        write_gps(file, c.gps);
        const auto position = ortelo::extract_gps(file.string());
        // ASSERT, because the lines below read the expected position whenever one was found; both
        // must be present.
        ASSERT_EQ(position.has_value(), c.expected.has_value()) << c.name;
        if (position) {
            EXPECT_DOUBLE_EQ(position->first, c.expected->first) << c.name;
            EXPECT_DOUBLE_EQ(position->second, c.expected->second) << c.name;
        }
    }
    const auto no_exif = photo("noexif.jpg");
    EXPECT_FALSE(ortelo::extract_gps(no_exif.string()).has_value());
    EXPECT_TRUE(corrupt_rows().empty()) << "no photo above is corrupt";
}

TEST_F(MetadataTest, UnreadablePhotosAreFlaggedAsCorrupt)
{
    // A photo's name on plain text: the file can be read but not decoded as an image.
    const auto text = photos_.path() / "notes.jpg";
    std::ofstream{text} << "just text, not a photo\n";
    const auto gone = photos_.path() / "gone.jpg";

    // A JPEG whose EXIF segment carries no valid TIFF header.
    const auto good = photo("source.jpg");
    std::string bytes = testing_kit::read_file(good);
    const std::string payload = std::string("Exif\0\0", 6) + "QQ\x00\x2a\x00\x00\x00\x08" + std::string(32, '\0');
    std::string segment = "\xFF\xE1";
    // The length of a JPEG segment is stored high byte first and counts its own two bytes, hence
    // the + 2.
    segment += static_cast<char>(((payload.size() + 2) >> 8) & 0xFF);
    segment += static_cast<char>((payload.size() + 2) & 0xFF);
    segment += payload;
    // Offset 2 is right behind the start-of-image marker, which makes this the first segment a
    // reader meets.
    bytes.insert(2, segment);
    const auto bad_header = photos_.path() / "badheader.jpg";
    std::ofstream{bad_header, std::ios::binary} << bytes;

    EXPECT_FALSE(ortelo::extract_gps(text.string()).has_value());
    EXPECT_FALSE(ortelo::extract_gps(gone.string()).has_value());
    EXPECT_FALSE(ortelo::extract_gps(bad_header.string()).has_value());
    const auto rows = corrupt_rows();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].first, text.string());
    // The row also holds the file's size. For the missing file below there is none to record, yet
    // the file is still flagged.
    EXPECT_EQ(rows[0].second, static_cast<long long>(std::filesystem::file_size(text)));
    EXPECT_EQ(rows[1].first, gone.string());
    EXPECT_FALSE(rows[1].second.has_value());
    EXPECT_EQ(rows[2].first, bad_header.string());
}

// A JPEG cut into its SOI, its segments before the scan (each whole: marker, length, payload)
// and the bytes from the scan on.
struct JpegParts {
    std::vector<std::string> segments;
    std::string scan;
};

// Returns the parts of a well-formed JPEG.
JpegParts jpeg_parts(const std::string& bytes)
{
    JpegParts parts;
    // Skips the two bytes of the start-of-image marker, which has no length field.
    std::size_t at = 2;
    // 0xDA marks the start of the scan, after which the data is no longer divided by lengths. at()
    // throws if the bytes end before that, so the loop cannot read past them.
    while (static_cast<unsigned char>(bytes.at(at + 1)) != 0xDA) {
        // The length includes its own two bytes but not the marker, so a segment takes 2 + length
        // bytes. With the length bytes 00 10, that is 16 + 2 = 18.
        const std::size_t length = (std::size_t{static_cast<unsigned char>(bytes.at(at + 2))} << 8) |
                                   static_cast<unsigned char>(bytes.at(at + 3));
        parts.segments.push_back(bytes.substr(at, 2 + length));
        at += 2 + length;
    }
    parts.scan = bytes.substr(at);
    return parts;
}

// Returns the whole segment of `marker` around `payload`.
std::string jpeg_segment(unsigned char marker, const std::string& payload)
{
    // Two bytes hold the length, so a payload may have at most 65533 bytes.
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
           payload;
}

// Returns the first segment of `marker` (its two bytes) whose payload starts with `signature`.
std::string segment_starting(const JpegParts& parts, const std::string& marker, const std::string& signature)
{
    for (const auto& segment : parts.segments) {
        // The payload starts at offset 4, after two bytes of marker and two of length. An empty
        // signature matches any payload, so the first segment with the marker is returned.
        if (segment.starts_with(marker) && segment.compare(4, signature.size(), signature) == 0) {
            return segment;
        }
    }
    // Records the failure and goes on with an empty segment, as a function that returns a value
    // cannot use ASSERT.
    ADD_FAILURE() << "no such segment";
    return {};
}

TEST_F(MetadataTest, JpegSegmentsAreJudgedAsExiv2JudgesThem)
{
    using namespace std::string_literals;
    const Position here{-33.8568, 151.2153};
    const testing_kit::PhotoSpec first_spec{.gps = testing_kit::GpsPosition{here.first, here.second},
                                            .tags = {{"XMP-dc:Description", "First"}}};
    // The two photos have different positions, so the result shows which EXIF segment was read.
    // Only the first is given a description, which supplies the XMP segment.
    const auto first = jpeg_parts(testing_kit::read_file(photo("first.jpg", first_spec)));
    const auto second =
        jpeg_parts(testing_kit::read_file(photo("second.jpg", {.gps = testing_kit::GpsPosition{48.1, 11.5}})));
    // The signatures contain zero bytes. The s suffix keeps them, while a plain literal would end
    // at the first one.
    const std::string exif = segment_starting(first, "\xFF\xE1", "Exif\0\0"s);
    const std::string xmp = segment_starting(first, "\xFF\xE1", "http://ns.adobe.com/xap/1.0/\0"s);
    const std::string other_exif = segment_starting(second, "\xFF\xE1", "Exif\0\0"s);
    std::string picture;  // the segments that are neither EXIF nor XMP
    for (const auto& segment : first.segments) {
        if (segment != exif && segment != xmp) {
            picture += segment;
        }
    }
    // A TIFF header begins with II or MM for its byte order. QQ is neither, so exiv2 recognises
    // the segment as EXIF but cannot decode it.
    const std::string bad_exif = jpeg_segment(0xE1, "Exif\0\0QQ\x00\x2a\x00\x00\x00\x08"s + std::string(32, '\0'));
    // A colour profile in one part whose first four bytes state its size.
    const auto profile = [](std::uint32_t stated) {
        // The four size bytes and the 124 filler bytes make a profile of 128 bytes, so
        // profile(128) states the truth and profile(4096) claims far more than is there.
        return jpeg_segment(0xE2, "ICC_PROFILE\0\x01\x01"s + static_cast<char>(stated >> 24) +
                                      static_cast<char>((stated >> 16) & 0xFF) + static_cast<char>((stated >> 8) & 0xFF) +
                                      static_cast<char>(stated & 0xFF) + std::string(124, 'p'));
    };
    // Photoshop resources holding one empty IPTC block: whole in one segment.
    const std::string photoshop = jpeg_segment(0xED, "Photoshop 3.0\0008BIM\x04\x04\0\0\0\0\0\0"s);
    // No signature is given, so the marker alone decides: this is the frame header of the picture.
    const std::string frame = segment_starting(first, "\xFF\xC0", "");
    const std::string soi = "\xFF\xD8";

    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Position> expected;
        bool corrupt;
    };
    // Each case changes one thing about the layout. Just one counts as corrupt: the EXIF segment
    // that comes first and cannot be decoded, even though a good one follows it. The last two
    // cases differ by one empty comment segment, which raises the blocks ahead of the EXIF data
    // from five to six and so hides the position.
    const std::vector<Case> cases{
        {"XMP ahead of EXIF", soi + xmp + exif + picture + first.scan, here, false},
        {"the first of two EXIF segments counts", soi + exif + other_exif + picture + first.scan, here, false},
        {"an undecodable first EXIF segment is corrupt", soi + bad_exif + exif + picture + first.scan, std::nullopt, true},
        {"fill bytes before a marker", soi + "\xFF\xFF"s + exif + picture + first.scan, here, false},
        {"bytes between segments", soi + xmp + "\x00\x00"s + exif + picture + first.scan, here, false},
        {"a profile in one part", soi + profile(128) + exif + picture + first.scan, here, false},
        {"a profile stating more than its segment", soi + profile(4096) + exif + picture + first.scan, here, false},
        // A segment cut by the file's end stops exiv2; ExifTool then finds a format error, no position.
        {"EXIF segment cut by the end", soi + xmp + exif.substr(0, exif.size() / 2), std::nullopt, false},
        {"XMP segment cut by the end", soi + exif + xmp.substr(0, xmp.size() / 2), std::nullopt, false},
        {"end before the scan", soi + exif + xmp, here, false},
        {"EXIF segment of only its signature", soi + jpeg_segment(0xE1, "Exif\0\0"s) + picture + first.scan, std::nullopt,
         false},
        // exiv2's reader stops once it has met the six blocks it looks for: an empty comment
        // counts without holding the comment, so the next one counts too.
        {"six blocks ahead of EXIF", soi + jpeg_segment(0xFE, ""s) + jpeg_segment(0xFE, "note"s) + xmp + photoshop +
                                         profile(128) + frame + exif + picture + first.scan,
         std::nullopt, false},
        {"five blocks ahead of EXIF", soi + jpeg_segment(0xFE, "note"s) + xmp + photoshop + profile(128) + frame + exif +
                                          picture + first.scan,
         here, false},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file name of its own. The registry keeps one row for each path, so with
        // a shared name a second corrupt case would add no row.
        const auto file = testing_kit::write_file(photos_.path() / ("layout" + std::to_string(++number) + ".jpg"), c.bytes);
        const auto rows_before = corrupt_rows().size();
        const auto position = ortelo::extract_gps(file.string());
        // Rows stay from case to case, so the growth is compared, not the total.
        EXPECT_EQ(corrupt_rows().size(), rows_before + (c.corrupt ? 1 : 0));
        EXPECT_EQ(position.has_value(), c.expected.has_value());
        // The check above does not stop the test, so both positions are tested before they are
        // read.
        if (position && c.expected) {
            EXPECT_NEAR(position->first, c.expected->first, 1e-9);
            EXPECT_NEAR(position->second, c.expected->second, 1e-9);
        }
    }
}

TEST_F(MetadataTest, RealFilesAreReadByContentAndOnlyPhotosReachExiv2)
{
    struct Case {
        std::string file;
        std::string name;  // the name the file is given here
        std::optional<Position> expected;
    };
    // The phone's HEIC file appears under three extensions and must give the same position each
    // time, so the name has no say in how a file is read.
    const std::vector<Case> cases{
        // A fuzzed RIFF video under a photo name: no position, no crash, and the next photo reads.
        {"riff-video-named-jpg.jpg", "clip.jpg", std::nullopt},
        {"thermal-camera-own-gps.jpg", "thermal.jpg", std::nullopt},
        {"phone-heic-with-gps.heic", "gps.heic", Position{23.1779, 113.3943}},
        {"phone-heic-with-gps.heic", "gps.jpg", Position{23.1779, 113.3943}},
        {"phone-heic-with-gps.heic", "gps.tif", Position{23.1779, 113.3943}},
        {"phone-heic-broken-preview.heic", "broken.heic", std::nullopt},
        {"bigtiff.tif", "big.tif", std::nullopt},
        {"cmyk-with-print-profile.jpg", "cmyk.heic", std::nullopt},
        {"jpeg-with-trailing-jfif.jpg", "trailing.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = testing_kit::copy_real_file(c.file, photos_.path(), c.name);
        const auto position = ortelo::extract_gps(file.string());
        // Stops at a mismatch, so the expected position below is read only when there is one.
        ASSERT_EQ(position.has_value(), c.expected.has_value());
        if (position) {
            // The expected positions are written with four decimals, so the tolerance is wider
            // than for the generated photos.
            EXPECT_NEAR(position->first, c.expected->first, 1e-4);
            EXPECT_NEAR(position->second, c.expected->second, 1e-4);
        }
    }
    // A JPEG named as HEIC keeps its position.
    const auto tagged = photo("named.jpg", {.gps = testing_kit::GpsPosition{-33.8568, 151.2153}});
    const auto jpeg = photos_.path() / "named.heic";
    // A rename leaves the bytes alone, so the file is still a JPEG with its position under a HEIC
    // name.
    std::filesystem::rename(tagged, jpeg);
    const auto position = ortelo::extract_gps(jpeg.string());
    ASSERT_TRUE(position.has_value());
    EXPECT_NEAR(position->first, -33.8568, 1e-9);
    EXPECT_TRUE(corrupt_rows().empty()) << "none of these is corrupt";
}

TEST(DmsToDecimal, AddsInOrderAndNeedsThreeValues)
{
    // 60 + 10/60 + 30/3600 = 60.175; S gives the same value with a minus sign.
    EXPECT_DOUBLE_EQ(ortelo::_dms_to_decimal({60, 10, 30}, "N"), 60.175);
    EXPECT_DOUBLE_EQ(ortelo::_dms_to_decimal({60, 10, 30}, "S"), -60.175);
    // The reference is compared as it stands: with a blank in front it is not S, and the value
    // stays positive.
    EXPECT_DOUBLE_EQ(ortelo::_dms_to_decimal({60, 10, 30}, " S"), 60.175);
    // Too few values are an error here, while extract_gps() reports the same entry as no position.
    EXPECT_THROW((void)ortelo::_dms_to_decimal({60, 10}, "N"), std::invalid_argument);
}

} // namespace
