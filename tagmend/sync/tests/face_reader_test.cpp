// Face reads of real MWG files: applied dimensions that ExifTool prints as reals ("4000.0"),
// beside whole numbers and PersonInImage alone (in a PNG with a stray EXIF size), read in one
// slice; a photo whose dimensions are no number at all is the only one left unread.
#include "tagmend/sync/face_reader.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Returns an MWG region structure with one face of `name` applied to `w` x `h`, as ExifTool writes it.
std::string mwg_regions(const std::string& w, const std::string& h, const std::string& name)
{
    return "{AppliedToDimensions={W=" + w + ",H=" + h + ",Unit=pixel},RegionList=[{Area={X=0.5,Y=0.5,W=0.2,H=0.2,"
           "Unit=normalized},Name=" + name + ",Type=Face}]}";
}

// Writes an XMP packet whose applied width is the text "wide", which ExifTool itself refuses
// to write, byte for byte into the photo.
void write_wordy_dimensions(const fs::path& folder, const fs::path& photo)
{
    const auto packet = testing_kit::write_file(
        folder / "wordy.xmp",
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:mwg-rs='http://www.metadataworkinggroup.com/schemas/regions/'"
        " xmlns:stDim='http://ns.adobe.com/xap/1.0/sType/Dimensions#'"
        " xmlns:stArea='http://ns.adobe.com/xmp/sType/Area#'><mwg-rs:Regions rdf:parseType='Resource'>"
        "<mwg-rs:AppliedToDimensions stDim:w='wide' stDim:h='3000' stDim:unit='pixel'/>"
        "<mwg-rs:RegionList><rdf:Bag><rdf:li rdf:parseType='Resource'><mwg-rs:Name>Dan</mwg-rs:Name>"
        "<mwg-rs:Type>Face</mwg-rs:Type><mwg-rs:Area stArea:x='0.5' stArea:y='0.5' stArea:w='0.2' stArea:h='0.2'"
        " stArea:unit='normalized'/></rdf:li></rdf:Bag></mwg-rs:RegionList></mwg-rs:Regions>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>");
    const auto run = testing_kit::run_exiftool({"-overwrite_original", "-XMP<=" + packet.string(), photo.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST(FaceReads, DecimalAppliedDimensionsReadBesideWholeOnesInOneSlice)
{
    const testing_kit::TempFolder folder;
    const auto photo = [&](const std::string& name, std::vector<testing_kit::TagAssignment> tags) {
        testing_kit::PhotoSpec spec;
        spec.format = name.ends_with(".png") ? testing_kit::PhotoFormat::Png : testing_kit::PhotoFormat::Jpeg;
        spec.tags = std::move(tags);
        return testing_kit::make_photo(folder.path(), name, spec).string();
    };
    const std::string decimal = photo("decimal.jpg", {{"XMP-mwg-rs:RegionInfo", mwg_regions("4000.0", "3000.0", "Ann")}});
    const std::string whole = photo("whole.jpg", {{"XMP-mwg-rs:RegionInfo", mwg_regions("640", "480", "Bob")}});
    // A PNG whose own size stands beside a stray EXIF one.
    const std::string names_only = photo("names.png", {{"XMP-iptcExt:PersonInImage", "Cleo"},
                                                       {"IFD0:ImageWidth", "4000"},
                                                       {"IFD0:ImageHeight", "3000"}});
    const std::string wordy = photo("wordy.jpg", {});
    write_wordy_dimensions(folder.path(), wordy);
    const std::string after = photo("after.jpg", {{"XMP-mwg-rs:RegionInfo", mwg_regions("4000.0", "3000.0", "Eve")}});

    tagmend::ExiftoolLocator locator;
    tagmend::FaceExiftool et{locator};
    for (tagmend::FaceExiftool* channel : {static_cast<tagmend::FaceExiftool*>(nullptr), &et}) {
        SCOPED_TRACE(channel == nullptr ? "one-shot" : "persistent");
        std::vector<std::string> lines;
        const auto data = tagmend::read_face_tags_batch(
            {decimal, whole, names_only, wordy, after}, 50, {}, channel, &locator,
            [&](suite::ExiftoolLogLevel, const std::string& line) { lines.push_back(line); });
        ASSERT_EQ(data.size(), 5U);
        for (const auto& path : {decimal, whole, names_only, after}) {
            EXPECT_FALSE(data.at(path).read_failed) << path;
        }
        EXPECT_EQ(std::pair(data.at(decimal).image_w, data.at(decimal).image_h), std::pair(4000LL, 3000LL));
        ASSERT_EQ(data.at(decimal).mwg_regions.size(), 1U);
        EXPECT_EQ(data.at(decimal).mwg_regions[0].name, "Ann");
        EXPECT_EQ(std::pair(data.at(whole).image_w, data.at(whole).image_h), std::pair(640LL, 480LL));
        EXPECT_EQ(std::pair(data.at(names_only).image_w, data.at(names_only).image_h), std::pair(64LL, 48LL));
        EXPECT_EQ(data.at(names_only).iptc_names, std::vector<std::string>{"Cleo"});
        EXPECT_EQ(data.at(after).mwg_regions.at(0).name, "Eve");
        // Only the photo whose width is no number is left alone, and the log says which.
        EXPECT_TRUE(data.at(wordy).read_failed);
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_NE(lines[0].find("wordy.jpg"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("wide"), std::string::npos) << lines[0];
    }
}

} // namespace
